/*
 * Loads PNG pictures out of zip archives through the toolkit's virtual file system, crops bitmaps,
 * turns a mask into alpha and decodes pictures held in memory. EnsureImageSupport registers the
 * zip handler and the image handlers once, on the main thread, and the loaders call it first.
 * LoadArchiveBitmap builds a "file URL#zip:entry" location, decodes the entry as PNG and returns a
 * heap bitmap or null. ThemeBitmap and CropBitmapNew wrap the value and heap forms of each other.
 * DecodeImageRgb copies the decoded RGB bytes into a malloc buffer.
 */
#include "common/image_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/thread.h>

#include "common/product_info.h"

void EnsureImageSupport()
{
    wxASSERT(wxIsMainThread());
    // A plain static flag with no lock, which is why the call is limited to the main thread.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Asks with a sample zip path whether any handler already serves archive locations, so a
    // second one is never added.
    if (!wxFileSystem::HasHandlerForPath("x.zip#zip:y"))
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
    // Adds only the handlers that are missing.
    wxInitAllImageHandlers();
}

wxBitmap* LoadThemeBitmap(const wxString& entry)
{
    return LoadArchiveBitmap(GetThemeArchivePath(), entry);
}

wxBitmap* LoadArchiveBitmap(const wxString& archive, const wxString& entry)
{
    // Silences toolkit logging for this scope, so a missing archive or entry only yields null.
    wxLogNull quiet;
    EnsureImageSupport();
    wxString location = wxFileSystem::FileNameToURL(wxFileName(archive)) + "#zip:" + entry;
    wxFileSystem file_system;
    std::unique_ptr<wxFSFile> file(file_system.OpenFile(location, wxFS_READ));
    if (!file || !file->GetStream())
        return nullptr;
    wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
    if (!image.IsOk())
        return nullptr;
    // A depth of -1 means the screen's depth.
    auto* bitmap = new wxBitmap(image, -1);
    if (!bitmap->IsOk()) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

wxBitmap ThemeBitmap(const wxString& entry)
{
    std::unique_ptr<wxBitmap> bitmap(LoadThemeBitmap(entry));
    // The heap bitmap is copied into the returned value and freed by the unique_ptr.
    return bitmap ? *bitmap : wxNullBitmap;
}

wxBitmap CropBitmap(const wxBitmap& source, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0 || !source.IsOk())
        return wxNullBitmap;
    wxRect wanted(x, y, width, height);
    wxRect inside = wanted;
    // Clips the wanted rectangle to the source bounds. For a 100x100 source and wanted (90, 90,
    // 20, 20), the clipped part is (90, 90, 10, 10); it is drawn at (0, 0) of the result and the
    // rest stays black.
    inside.Intersect(wxRect(source.GetSize()));
    // A rectangle wholly inside keeps the source's alpha and mask exactly.
    if (inside == wanted)
        return source.GetSubBitmap(wanted);

    wxBitmap result(width, height);
    wxMemoryDC target(result);
    target.SetBackground(*wxBLACK_BRUSH);
    target.Clear();
    if (!inside.IsEmpty()) {
        wxMemoryDC from;
        from.SelectObjectAsSource(source);
        // The target offset is the clipped origin relative to the wanted origin, and the last
        // argument applies the source's mask.
        target.Blit(inside.x - x, inside.y - y, inside.width, inside.height, &from, inside.x, inside.y, wxCOPY,
                    true);
        // Both bitmaps are deselected from their device contexts before the result is returned.
        from.SelectObject(wxNullBitmap);
    }
    target.SelectObject(wxNullBitmap);
    return result;
}

wxBitmap* CropBitmapNew(const wxBitmap& source, int x, int y, int width, int height)
{
    return new wxBitmap(CropBitmap(source, x, y, width, height));
}

void MaskToAlpha(wxImage& image)
{
    wxASSERT(image.HasMask());
    wxASSERT(!image.HasAlpha());
    if (!image.HasMask() || image.HasAlpha())
        return;
    unsigned char mask_red = image.GetMaskRed();
    unsigned char mask_green = image.GetMaskGreen();
    unsigned char mask_blue = image.GetMaskBlue();
    image.InitAlpha();  // with a mask this already clears the masked pixels; set every pixel anyway
    const unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // The size_t product keeps large widths times heights from overflowing int.
    size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < pixels; ++i) {
        // The data holds red, green and blue triples with no padding, so pixel i starts at byte
        // 3i.
        bool masked = rgb[3 * i] == mask_red && rgb[3 * i + 1] == mask_green && rgb[3 * i + 2] == mask_blue;
        alpha[i] = masked ? 0 : 255;
    }
    image.SetMask(false);
}

unsigned char* DecodeImageRgb(const void* bytes, size_t size, int* width, int* height)
{
    wxLogNull quiet;
    // Handlers are registered only from the main thread. Off that thread, decoding relies on
    // start-up having registered them.
    if (wxIsMainThread())
        EnsureImageSupport();
    wxMemoryInputStream in(bytes, size);
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_ANY) || !image.IsOk())
        return nullptr;
    // Three bytes per pixel: 640x480 gives 921600 bytes.
    size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
    auto* rgb = static_cast<unsigned char*>(std::malloc(pixels));
    if (!rgb)
        return nullptr;
    std::memcpy(rgb, image.GetData(), pixels);
    *width = image.GetWidth();
    *height = image.GetHeight();
    return rgb;
}
