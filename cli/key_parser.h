#pragma once

#include "key_catalog.h"
#include "localization.h"

#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

enum class KeyParseError {
    None,
    Empty,          // nothing between two "+" or no text at all
    UnknownName,    // `token` is neither a modifier nor a key; `suggestions` holds the closest names
    NoKey,          // modifiers only
    TwoKeys,        // `token` is a second key after the first
    NotAssignable,  // `token` names a key no foot switch is programmed with (Caps Lock, a usage outside the catalogue)
};
void PrintTo(KeyParseError error, std::ostream* out);

struct ParsedKey {
    Keycode keycode = 0;
    KeyParseError error = KeyParseError::None;
    std::string token;
    std::vector<std::string> suggestions;
};

// A key combination as the window shows it, in either language and without regard to case: modifiers and one
// key joined by "+" ("Ctrl+Shift+F5", "Strg + Umschalt + F5", "AltGr+q"), the key also as a usage ("0x3E").
ParsedKey parseKeyCombination(const std::string& text);

// The combination as the window's Check area names it: modifier prefix, then the key's label.
std::string describeKeycode(Keycode keycode, Platform platform, Language language);

} // namespace zelvo
