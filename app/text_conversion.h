#pragma once

#include <wx/string.h>

#include <string>

namespace zelvo {

// Our texts are UTF-8; wxMSW would read a narrow string in the ANSI code page, so every text crosses into the
// toolkit through here.
inline wxString wide(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// For labels and message boxes: an ampersand would otherwise be taken as a mnemonic marker and vanish.
inline wxString plain(const std::string& text) {
    wxString converted = wide(text);
    converted.Replace(wxS("&"), wxS("&&"));
    return converted;
}

} // namespace zelvo
