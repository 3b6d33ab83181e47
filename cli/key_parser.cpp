#include "key_parser.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace zelvo {
namespace {

constexpr std::uint8_t kCapsLockUsage = 0x39;
constexpr std::size_t kMaxSuggestions = 3;

// ASCII letters and the German umlauts, the only capitals the catalogue's labels contain.
std::string foldCase(const std::string& text) {
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 'A' && byte <= 'Z') {
            folded += static_cast<char>(byte - 'A' + 'a');
        } else if (byte == 0xC3 && i + 1 < text.size() &&
                   (text[i + 1] == '\x84' || text[i + 1] == '\x96' || text[i + 1] == '\x9C')) {
            folded += text[i];
            folded += static_cast<char>(static_cast<unsigned char>(text[i + 1]) + 0x20);  // Ä Ö Ü -> ä ö ü
            ++i;
        } else {
            folded += text[i];
        }
    }
    return folded;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every name a modifier carries in the window, on either platform, in either language.
std::vector<std::pair<std::string, std::uint8_t>> modifierNames() {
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

bool findModifier(const std::string& folded, std::uint8_t& bit) {
    for (const auto& [name, modifier] : modifierNames()) {
        if (foldCase(name) == folded) {
            bit = modifier;
            return true;
        }
    }
    return false;
}

const KeyEntry* findKeyByName(const std::string& folded) {
    for (const KeyEntry& entry : kKeys) {
        if (foldCase(entry.english) == folded || (entry.german && foldCase(entry.german) == folded)) {
            return &entry;
        }
    }
    return nullptr;
}

// "0x3E": any usage in hexadecimal, one or two digits.
bool parseUsage(const std::string& folded, int& usage) {
    if (folded.size() < 3 || folded.size() > 4 || folded.compare(0, 2, "0x") != 0) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(folded.c_str() + 2, &end, 16);
    if (*end != '\0') {
        return false;
    }
    usage = static_cast<int>(value);
    return true;
}

bool inCatalogue(int usage) {
    return std::any_of(kKeys.begin(), kKeys.end(), [usage](const KeyEntry& entry) { return entry.usage == usage; });
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The valid names nearest to `token`, nearest first; ties keep the order modifiers, then the catalogue's.
std::vector<std::string> closestNames(const std::string& token) {
    std::vector<std::string> names;
    for (const auto& modifier : modifierNames()) {
        names.push_back(modifier.first);
    }
    for (const KeyEntry& entry : kKeys) {
        if (entry.usage == kCapsLockUsage) {
            continue;
        }
        names.emplace_back(entry.english);
        if (entry.german) {
            names.emplace_back(entry.german);
        }
    }
    const std::string folded = foldCase(token);
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const std::string& name : names) {
        const bool known = std::any_of(ranked.begin(), ranked.end(),
                                       [&name](const auto& seen) { return foldCase(seen.second) == foldCase(name); });
        if (!known) {
            ranked.emplace_back(editDistance(folded, foldCase(name)), name);
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> closest;
    for (std::size_t i = 0; i < ranked.size() && i < kMaxSuggestions; ++i) {
        closest.push_back(ranked[i].second);
    }
    return closest;
}

ParsedKey failure(KeyParseError error, const std::string& token = {}) {
    ParsedKey parsed;
    parsed.error = error;
    parsed.token = token;
    if (error == KeyParseError::UnknownName) {
        parsed.suggestions = closestNames(token);
    }
    return parsed;
}

std::vector<std::string> splitAtPlus(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        parts.push_back(trim(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
        if (plus == std::string::npos) {
            return parts;
        }
        start = plus + 1;
    }
}

} // namespace

void PrintTo(KeyParseError error, std::ostream* out) {
    switch (error) {
    case KeyParseError::None: *out << "None"; return;
    case KeyParseError::Empty: *out << "Empty"; return;
    case KeyParseError::UnknownName: *out << "UnknownName"; return;
    case KeyParseError::NoKey: *out << "NoKey"; return;
    case KeyParseError::TwoKeys: *out << "TwoKeys"; return;
    case KeyParseError::NotAssignable: *out << "NotAssignable"; return;
    }
}

ParsedKey parseKeyCombination(const std::string& text) {
    std::uint8_t modifiers = 0;
    int usage = 0;
    for (const std::string& token : splitAtPlus(text)) {
        if (token.empty()) {
            return failure(KeyParseError::Empty);
        }
        const std::string folded = foldCase(token);
        std::uint8_t modifier = 0;
        if (findModifier(folded, modifier)) {
            modifiers |= modifier;
            continue;
        }
        int tokenUsage = 0;
        if (const KeyEntry* entry = findKeyByName(folded)) {
            tokenUsage = entry->usage;
        } else if (!parseUsage(folded, tokenUsage)) {
            return failure(KeyParseError::UnknownName, token);
        }
        // Caps Lock would toggle the lamps that carry the programming; keys outside the catalogue are not
        // offered by the window either.
        if (tokenUsage == kCapsLockUsage || !inCatalogue(tokenUsage)) {
            return failure(KeyParseError::NotAssignable, token);
        }
        if (usage != 0) {
            return failure(KeyParseError::TwoKeys, token);
        }
        usage = tokenUsage;
    }
    if (usage == 0) {
        return failure(KeyParseError::NoKey, text);
    }
    ParsedKey parsed;
    parsed.keycode = makeKeycode(modifiers, static_cast<std::uint8_t>(usage));
    return parsed;
}

std::string describeKeycode(Keycode keycode, Platform platform, Language language) {
    return modifierPrefix(modifiersOf(keycode), platform, language) +
           keyLabel(static_cast<std::uint8_t>(keycode & 0xFF), language);
}

} // namespace zelvo
