/*
 * Turns text such as "Ctrl+Shift+F5" into a keycode, and keycodes and usages back into labels. The
 * constructor builds one search list from the key catalogue and the characters of the user's
 * layout, and keeps those characters by usage for the labels. Parsing splits the text at the plus
 * signs, folds the case of a token and tries it as a modifier, then as a key name, then as a
 * hexadecimal usage; the first token that fails ends it with an error. Searches take the first
 * match, so the order of the list decides which key a shared name means.
 */
#include "key_parser.h"

#include "key_choice.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace zelvo {
namespace {

constexpr std::uint8_t kCapsLockUsage = 0x39;
constexpr std::size_t kMaxSuggestions = 3;

// ASCII and the Latin-1 capitals (Ä, Ö, É ...), the capitals the labels of European layouts carry.
std::string foldCase(const std::string& text) {
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // At the end of the text this is 0, so a lone 0xC3 fails the range check below and is
        // copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte >= 'A' && byte <= 'Z') {
            folded += static_cast<char>(byte - 'A' + 'a');
        } else if (byte == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {  // U+00C0..U+00DE but ×
            folded += text[i];
            // "Ö" is C3 96 and becomes C3 B6, "ö": the small letters sit 0x20 higher behind the
            // same lead byte, so only the second byte changes.
            folded += static_cast<char>(next + 0x20);
            ++i;
        } else {
            folded += text[i];
        }
    }
    return folded;
}

// Every name a modifier carries in the window, on either platform, in either language.
std::vector<std::pair<std::string, std::uint8_t>> modifierNames() {
    // The same label can turn up more than once, as languages or platforms may share it.
    // findModifier stops at the first hit, and parse drops repeats from its suggestions.
    std::vector<std::pair<std::string, std::uint8_t>> names;
    for (const std::uint8_t bit : kModifierOrder) {
        for (const Platform platform : {Platform::Windows, Platform::MacOS}) {
            for (const Language language : {Language::English, Language::German}) {
                names.emplace_back(modifierLabel(static_cast<ModifierBit>(bit), platform, language), bit);
            }
        }
    }
    return names;
}

// Expects text that went through foldCase already; `bit` stays as it was when nothing matches.
bool findModifier(const std::string& folded, std::uint8_t& bit) {
    for (const auto& [name, modifier] : modifierNames()) {
        if (foldCase(name) == folded) {
            bit = modifier;
            return true;
        }
    }
    return false;
}

// "0x3E": any usage in hexadecimal, one or two digits.
bool parseUsage(const std::string& folded, int& usage) {
    // Two digits at most keep the value within 0xFF, which fits the eight bits parse narrows it
    // to. Folding has turned "0X3E" into "0x3e", so one spelling of the prefix is enough.
    if (folded.size() < 3 || folded.size() > 4 || folded.compare(0, 2, "0x") != 0) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(folded.c_str() + 2, &end, 16);
    // strtol stops at the first character that is no hexadecimal digit: "0x3g" leaves `end` at the
    // "g" and is refused.
    if (*end != '\0') {
        return false;
    }
    usage = static_cast<int>(value);
    return true;
}

bool inCatalogue(int usage) {
    return std::any_of(kKeys.begin(), kKeys.end(), [usage](const KeyEntry& entry) { return entry.usage == usage; });
}

bool isNamed(const KeyEntry& entry) {
    return !namedKeyLabel(entry.usage, Language::English).empty();
}

// Levenshtein distance with a single row of the table: "strl" and "strg" are 1 apart. It counts
// bytes and not characters, so "ö" and "o" are 2 apart.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is the diagonal of the next column, so it has to be kept before the
            // row is overwritten.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Gives at least one part: empty text yields one empty part, and "Ctrl+" yields "Ctrl" and an
// empty one. parse reports such parts as Empty.
std::vector<std::string> splitAtPlus(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        parts.push_back(trimmed(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
        if (plus == std::string::npos) {
            // "Strg++" and "+" name the plus key of a layout that has one.
            if (parts.size() >= 2 && parts[parts.size() - 1].empty() && parts[parts.size() - 2].empty()) {
                // "Strg++" was cut into "Strg", "" and ""; dropping one empty part and renaming
                // the other leaves "Strg" and "+".
                parts.pop_back();
                parts.back() = "+";
            }
            return parts;
        }
        start = plus + 1;
    }
}

ParsedKey failure(KeyParseError error, const std::string& token = {}) {
    ParsedKey parsed;
    parsed.error = error;
    parsed.token = token;
    return parsed;
}

} // namespace

// Without a default case a compiler that checks switches can point out an enumerator that was
// added but not handled here.
void PrintTo(KeyParseError error, std::ostream* out) {
    switch (error) {
    case KeyParseError::None: *out << "None"; return;
    case KeyParseError::Empty: *out << "Empty"; return;
    case KeyParseError::UnknownName: *out << "UnknownName"; return;
    case KeyParseError::NoKey: *out << "NoKey"; return;
    case KeyParseError::TwoKeys: *out << "TwoKeys"; return;
    case KeyParseError::NotAssignable: *out << "NotAssignable"; return;
    case KeyParseError::RepeatedModifier: *out << "RepeatedModifier"; return;
    }
}

// The 256 slots cover every value of a std::uint8_t, so label can index them with whatever usage
// it is given.
KeyNames::KeyNames(const LayoutCharacter& layoutCharacter) : layoutCharacters(256) {
    std::vector<Name> fallbacks;
    for (const KeyEntry& entry : kKeys) {
        if (entry.usage == kCapsLockUsage) {
            continue;  // it would toggle the lamps that carry the programming
        }
        if (isNamed(entry)) {
            names.push_back({foldCase(entry.english), entry.english, entry.usage});
            if (entry.german) {
                names.push_back({foldCase(entry.german), entry.german, entry.usage});
            }
            continue;
        }
        // Calling an empty std::function would throw, so without a layout each character key takes
        // the fallback path.
        std::string character = layoutCharacter ? layoutCharacter(entry.usage) : std::string();
        if (character.empty()) {
            // Behind every character the layout itself prints, so the US character never hides a layout's key.
            fallbacks.push_back({foldCase(entry.english), entry.english, entry.usage});
        } else {
            // The US name is not stored for a key the layout covers. On a German layout the key in
            // the US Y position goes in as "z", so typing "z" finds that usage.
            names.push_back({foldCase(character), character, entry.usage});
            // Moved from last, because the line above still needs the character.
            layoutCharacters[entry.usage] = std::move(character);
        }
    }
    names.insert(names.end(), fallbacks.begin(), fallbacks.end());
}

ParsedKey KeyNames::parse(const std::string& text) const {
    std::uint8_t modifiers = 0;
    int usage = 0;
    for (const std::string& token : splitAtPlus(text)) {
        if (token.empty()) {
            return failure(KeyParseError::Empty);
        }
        const std::string folded = foldCase(token);
        std::uint8_t modifier = 0;
        // Modifiers come first, so a token that is both a modifier's and a key's name counts as
        // the modifier.
        if (findModifier(folded, modifier)) {
            // Bits are compared and not names, which catches one modifier written in two
            // languages.
            if ((modifiers & modifier) != 0) {
                return failure(KeyParseError::RepeatedModifier, token);
            }
            modifiers |= modifier;
            continue;
        }
        int tokenUsage = 0;
        const auto named = std::find_if(names.begin(), names.end(), [&folded](const Name& n) { return n.folded == folded; });
        if (named != names.end()) {
            tokenUsage = named->usage;
        } else if (folded == foldCase(keyLabel(kCapsLockUsage, Language::English)) ||
                   folded == foldCase(keyLabel(kCapsLockUsage, Language::German))) {
            // The constructor left this key out of `names`. Recognising its label here leads to
            // NotAssignable below instead of UnknownName with suggestions.
            tokenUsage = kCapsLockUsage;
        } else if (!parseUsage(folded, tokenUsage)) {
            ParsedKey unknown = failure(KeyParseError::UnknownName, token);
            std::vector<std::pair<std::size_t, std::string>> ranked;
            for (const auto& candidate : modifierNames()) {
                ranked.emplace_back(editDistance(folded, foldCase(candidate.first)), candidate.first);
            }
            for (const Name& candidate : names) {
                ranked.emplace_back(editDistance(folded, candidate.folded), candidate.written);
            }
            // Stable, so names at the same distance keep the order they were added in: modifiers
            // before keys, and layout characters before the US fallbacks.
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // There is no limit on the distance, so even a token far from every name gets
            // suggestions.
            for (const auto& [distance, name] : ranked) {
                // Compared without regard to case, so a label shared by two languages or platforms
                // takes up one of the few places only.
                const bool known = std::any_of(unknown.suggestions.begin(), unknown.suggestions.end(),
                                               [&](const std::string& s) { return foldCase(s) == foldCase(name); });
                if (!known && unknown.suggestions.size() < kMaxSuggestions) {
                    unknown.suggestions.push_back(name);
                }
            }
            return unknown;
        }
        // Keys outside the catalogue are not offered by the window either.
        if (tokenUsage == kCapsLockUsage || !inCatalogue(tokenUsage)) {
            return failure(KeyParseError::NotAssignable, token);
        }
        // 0 stands for no key so far. Naming the same key twice, as in "A+A", is refused too.
        if (usage != 0) {
            return failure(KeyParseError::TwoKeys, token);
        }
        usage = tokenUsage;
    }
    if (usage == 0) {
        // No single token is at fault here, so the whole text is reported.
        return failure(KeyParseError::NoKey, text);
    }
    ParsedKey parsed;
    parsed.keycode = makeKeycode(modifiers, static_cast<std::uint8_t>(usage));
    return parsed;
}

// Tries the catalogue's label for a named key, then the character of the layout, and last the
// catalogue's own label for a key the layout says nothing about.
std::string KeyNames::label(std::uint8_t usage, Language language) const {
    std::string shown = namedKeyLabel(usage, language);
    if (shown.empty()) {
        shown = layoutCharacters[usage];
    }
    return shown.empty() ? keyLabel(usage, language) : shown;
}

// The low byte of a keycode is the usage; modifiersOf supplies the rest.
std::string KeyNames::describe(Keycode keycode, Platform platform, Language language) const {
    return modifierPrefix(modifiersOf(keycode), platform, language) +
           label(static_cast<std::uint8_t>(keycode & 0xFF), language);
}

// Leaves out Caps Lock, which parse refuses, and takes its names from label so that both show a
// key alike.
std::vector<KeyNames::Entry> KeyNames::assignableKeys(Language language) const {
    std::vector<Entry> keys;
    for (const KeyEntry& entry : kKeys) {
        if (entry.usage != kCapsLockUsage) {
            keys.push_back({entry.usage, label(entry.usage, language)});
        }
    }
    return keys;
}

} // namespace zelvo
