// PictureWindow: a found photo large, in a window of its own, with what is
// known of it: its name, its dimensions once decoded, the date it was
// taken, its camera, its size and whether it is damaged and why. The picture is decoded on the
// preview worker from memory, as the preview pane's is.
#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

struct ShownFile;
class wxPanel;
class wxStaticText;

class PictureWindow : public wxDialog {
public:
    // Not modal: it closes with its own close box or Escape. `damage` is the
    // reason the file is damaged, or how it was rebuilt from its pieces;
    // empty for an intact one.
    PictureWindow(wxWindow* parent, ShownFile* file, const wxString& damage);

    // "Name: 5278.jpg\nDimensions: 3000 × 2000\n..." as shown beside the picture.
    wxString DetailsText() const;
    const wxImage& GetPicture() const { return picture_; }
    // True once the worker has answered, with a picture or without.
    bool IsDecoded() const { return decoded_; }
    wxStaticText* GetDetails() const { return details_; }

private:
    void OnPreviewReady(wxCommandEvent& event);
    void OnPaintPicture(wxPaintEvent& event);

    wxString name_;
    wxString date_;
    wxString camera_;
    wxString size_;
    wxString damage_;
    wxImage picture_;
    bool decoded_ = false;
    wxPanel* canvas_ = nullptr;
    wxStaticText* details_ = nullptr;
};
