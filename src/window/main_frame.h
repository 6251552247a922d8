// The program's only top-level window: a borderless, shaped frame whose
// whole surface is the theme's background picture, cut into the title bar,
// the toolbar and the page area. MainFrame is the general part (creation,
// update answers, closing); MainFrameDIVUVUVADODE builds this program's
// title bar, toolbar and wizard pages and switches the language.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

class TitleWindow;
class UxRecoveryFileWindow;
class UxRecoveryPartitionWindow;
class UxRecoveryTypeWindow;
class UxToolbar;
class wxLocale;

class MainFrame : public wxFrame {
public:
    MainFrame();

    virtual bool Create(wxWindowID id, const wxString& title);
    // Borderless and shaped, `size` large, with the theme's application picture as icon.
    virtual bool Create(wxWindowID id, const wxString& title, const wxSize& size);
    // Ends the process at once (status 0), without waiting for scans, copies
    // or previews: a copy cut off leaves only its temporary file, never a
    // half-written one under its name.
    virtual void Quit();

    // Refresh requests on the frame itself do nothing: the children repaint themselves.
    void Refresh(bool erase_background = true, const wxRect* rect = nullptr) override;

protected:
    // The answer of the update check: the published version, or empty.
    void OnUpdateResult(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    wxDECLARE_DYNAMIC_CLASS(MainFrame);
    wxDECLARE_EVENT_TABLE();
};

class MainFrameDIVUVUVADODE : public MainFrame {
public:
    enum { ID_FRAME = 2000 };

    MainFrameDIVUVUVADODE();
    ~MainFrameDIVUVUVADODE() override;

    using MainFrame::Create;
    // Applies the saved language, lays out title bar, toolbar and pages from
    // the background picture, wires the pages and shapes the frame.
    bool Create(wxWindowID id, const wxString& title) override;

    UxToolbar* GetToolbar() const { return toolbar_; }
    TitleWindow* GetTitleBar() const { return title_bar_; }
    const wxBitmap* GetPageBackground() const { return page_background_; }
    UxRecoveryTypeWindow* GetTypePage() const { return type_page_; }
    UxRecoveryPartitionWindow* GetPartitionPage() const { return partition_page_; }
    UxRecoveryFileWindow* GetFilePage() const { return file_page_; }
    wxLocale* GetLocale() const { return locale_; }
    int GetLanguage() const { return language_; }

protected:
    // Saves and applies the chosen language, then relabels the toolbar and the pages.
    void OnLanguageChosen(wxCommandEvent& event);

private:
    void WirePages();

    UxToolbar* toolbar_ = nullptr;
    TitleWindow* title_bar_ = nullptr;
    wxBitmap* page_background_ = nullptr;
    UxRecoveryTypeWindow* type_page_ = nullptr;
    UxRecoveryPartitionWindow* partition_page_ = nullptr;
    UxRecoveryFileWindow* file_page_ = nullptr;
    wxLocale* locale_ = nullptr;
    int language_ = 0;

    wxDECLARE_DYNAMIC_CLASS(MainFrameDIVUVUVADODE);
    wxDECLARE_EVENT_TABLE();
};
