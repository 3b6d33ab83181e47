#include "app_icons.h"

#include <wx/bitmap.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>

#ifndef __WXMSW__
#include "embedded_icons.h"

#include <vector>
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

// The folders the icon theme is searched in, most personal first (XDG base directories).
std::vector<wxString> dataDirectories() {
    std::vector<wxString> directories;
    wxString home;
    if (wxGetEnv(wxS("XDG_DATA_HOME"), &home) && !home.empty()) {
        directories.push_back(home);
    } else if (wxGetEnv(wxS("HOME"), &home) && !home.empty()) {
        directories.push_back(home + wxS("/.local/share"));
    }
    wxString system;
    if (!wxGetEnv(wxS("XDG_DATA_DIRS"), &system) || system.empty()) {
        system = wxS("/usr/local/share:/usr/share");
    }
    for (const wxString& directory : wxSplit(system, ':')) {
        if (!directory.empty()) {
            directories.push_back(directory);
        }
    }
    return directories;
}

// The installed hicolor images, read as files: asking the toolkit's art provider for a name the theme lacks
// trips an assertion instead of answering "none".
wxIconBundle themeIcons() {
    for (const wxString& directory : dataDirectories()) {
        wxIconBundle icons;
        for (const embedded::EmbeddedIcon& image : embedded::kIcons) {
            const wxString file = wxString::Format(wxS("%s/icons/hicolor/%dx%d/apps/%s.png"), directory, image.size,
                                                   image.size, kThemeIconName);
            if (wxFileExists(file)) {
                const wxIcon icon(file, wxBITMAP_TYPE_PNG);
                if (icon.IsOk()) {
                    icons.AddIcon(icon);
                }
            }
        }
        if (!icons.IsEmpty()) {
            return icons;
        }
    }
    return wxIconBundle();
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
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    const wxIconBundle themed = themeIcons();
    return themed.IsEmpty() ? builtInIcons() : themed;
}

#endif

} // namespace zelvo
