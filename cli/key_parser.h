#pragma once

#include "key_catalog.h"
#include "localization.h"

#include <cstdint>
#include <functional>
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
    RepeatedModifier,  // `token` names a modifier that the combination already has ("Ctrl+Strg+B")
};
void PrintTo(KeyParseError error, std::ostream* out);

struct ParsedKey {
    Keycode keycode = 0;
    KeyParseError error = KeyParseError::None;
    std::string token;
    std::vector<std::string> suggestions;
};

// The character the user's keyboard layout puts on the key at a usage's position, without modifiers; empty
// when the layout has none there or no layout is known.
using LayoutCharacter = std::function<std::string(std::uint8_t usage)>;

// Key names as the window's key field labels the keys on this computer: named keys (Return, F5, Bild auf) by
// the catalogue in either language, character keys by what the user's layout prints on them, so that "z" on a
// German keyboard is the key that types z. Without a layout the catalogue's (US) characters stand in.
class KeyNames {
public:
    explicit KeyNames(const LayoutCharacter& layoutCharacter = {});

    // Modifiers and one key joined by "+", without regard to case ("Ctrl+Shift+F5", "Strg + ö", "AltGr+q"); the
    // key also as a usage ("0x3E"), which means the same on every layout.
    ParsedKey parse(const std::string& text) const;

    // The label the window shows for the key at `usage`.
    std::string label(std::uint8_t usage, Language language) const;
    // The combination as the window's Check area names it: modifier prefix, then the key's label.
    std::string describe(Keycode keycode, Platform platform, Language language) const;

    struct Entry {
        std::uint8_t usage;
        std::string name;
    };
    // Every name a key can be given in `language`, one per assignable key, in catalogue order.
    std::vector<Entry> assignableKeys(Language language) const;

private:
    struct Name {
        std::string folded;
        std::string written;
        std::uint8_t usage;
    };
    std::vector<Name> names;         // keys: named ones in both languages, then the characters
    std::vector<std::string> layoutCharacters;  // by usage; empty where the layout has none
};

} // namespace zelvo
