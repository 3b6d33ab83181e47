#include "app_icons.h"

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/log.h>

#ifndef __WXMSW__
#include "embedded_icons.h"
#endif

namespace zelvo {

#ifdef __WXMSW__

// A program linked without the resource script (the window tests) has no icon group; it goes without an icon
// instead of showing an error box.
wxIconBundle applicationIcons() {
    wxLogNull quiet;
    const wxIconBundle icons(wxT("wxICON_AAA"), nullptr);
    return icons.IsOk() ? icons : wxIconBundle();
}

#else

namespace {

constexpr const char* kThemeIconName = "zelvo-configurator";

// Looked up size by size: a bundle asked of the art provider for a name the theme lacks trips an assertion.
wxIconBundle themeIcons() {
    wxIconBundle icons;
    for (const embedded::EmbeddedIcon& image : embedded::kIcons) {
        const wxIcon icon =
            wxArtProvider::GetIcon(wxArtID(kThemeIconName), wxART_FRAME_ICON, wxSize(image.size, image.size));
        if (icon.IsOk()) {
            icons.AddIcon(icon);
        }
    }
    return icons;
}

wxIconBundle builtInIcons() {
    wxIconBundle icons;
    for (const embedded::EmbeddedIcon& image : embedded::kIcons) {
        const wxBitmap bitmap = wxBitmap::NewFromPNGData(image.png, image.length);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    return icons;
}

} // namespace

wxIconBundle applicationIcons() {
    wxLogNull quiet;  // a theme without the icon is the normal case in a build tree
    const wxIconBundle themed = themeIcons();
    return themed.IsEmpty() ? builtInIcons() : themed;
}

#endif

} // namespace zelvo
