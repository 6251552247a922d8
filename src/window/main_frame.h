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
class wxPanel;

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
    // Asked before a close the person can still take back; false keeps the window.
    virtual bool ConfirmClose() { return true; }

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
    // the background picture at the size the person last left the window
    // (never below the picture's own), wires the pages and shapes the frame.
    bool Create(wxWindowID id, const wxString& title) override;

    // The size the window is made at and cannot go below: the picture's.
    wxSize GetSmallestSize() const { return base_background_.GetSize(); }
    // Makes the window `size` large (at least the smallest size): the
    // picture is drawn anew at that size and the pages follow it.
    void ResizeTo(const wxSize& size);
    // Keeps the size for the next run.
    void SaveSize() const;
    // The corner the person drags to resize the borderless window.
    wxWindow* GetResizeGrip() const { return grip_; }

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
    // Found files that were not recovered would be lost with the window: asks first.
    bool ConfirmClose() override;

private:
    void WirePages();
    // The title bar and the toolbar, cut from `background`; made anew with each size.
    void CreateChrome(const wxBitmap& background);

    UxToolbar* toolbar_ = nullptr;
    TitleWindow* title_bar_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxWindow* grip_ = nullptr;
    wxBitmap base_background_;  // the theme's picture, at its own size
    wxBitmap* page_background_ = nullptr;
    UxRecoveryTypeWindow* type_page_ = nullptr;
    UxRecoveryPartitionWindow* partition_page_ = nullptr;
    UxRecoveryFileWindow* file_page_ = nullptr;
    wxLocale* locale_ = nullptr;
    int language_ = 0;

    wxDECLARE_DYNAMIC_CLASS(MainFrameDIVUVUVADODE);
    wxDECLARE_EVENT_TABLE();
};
