/*
 * Builds the list of keys offered for assignment and narrows it by a search text. assignableKeys
 * filters the catalogue and sorts it by group; keysMatching then searches such a list by label and
 * falls back to group names. The search covers English and German labels whatever language is
 * shown.
 */
#include "key_choice.h"

#include "localization.h"
#include "key_catalog.h"

#include <algorithm>
#include <cctype>

namespace zelvo {
namespace {

constexpr std::uint8_t kCapsLockUsage = 0x39;

// The ranges include both ends and do not overlap. F13 to F24 (0x68 to 0x73) lie apart from F1 to
// F12, hence the second range. Keys outside them all, such as Return (0x28), fall to Other.
KeyGroup groupOf(std::uint8_t usage) {
    if (usage >= 0x04 && usage <= 0x27) {
        return KeyGroup::LettersAndDigits;
    }
    if ((usage >= 0x3A && usage <= 0x45) || (usage >= 0x68 && usage <= 0x73)) {
        return KeyGroup::FunctionKeys;
    }
    if (usage >= 0x49 && usage <= 0x52) {
        return KeyGroup::Navigation;
    }
    return KeyGroup::Other;
}

// Case folding for ASCII only: the German labels' umlauts are matched as typed.
std::string folded(const std::string& text) {
    std::string out = text;
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
    // which umlaut bytes would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Folds the haystack alone; the needle must already be folded, or its capitals would never match.
bool contains(const std::string& haystack, const std::string& foldedNeedle) {
    return folded(haystack).find(foldedNeedle) != std::string::npos;
}

} // namespace

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // Some other character exists by now, so the second search cannot fail. For "  ab " it finds
    // 3, first is 2, and the length is 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* keyGroupName(KeyGroup group, Language language) {
    switch (group) {
    case KeyGroup::LettersAndDigits: return text(Text::KeyGroupLettersAndDigits, language);
    case KeyGroup::FunctionKeys: return text(Text::KeyGroupFunctionKeys, language);
    case KeyGroup::Navigation: return text(Text::KeyGroupNavigation, language);
    case KeyGroup::Other: return text(Text::KeyGroupOther, language);
    }
    return "";
}

// Caps Lock is in the catalogue but is refused here; the empty label rules out usages the
// catalogue lacks.
bool isAssignableUsage(std::uint8_t usage) {
    return usage != kCapsLockUsage && !keyLabel(usage, Language::English).empty();
}

std::vector<KeyChoice> assignableKeys() {
    std::vector<KeyChoice> keys;
    for (const KeyEntry& entry : kKeys) {
        if (isAssignableUsage(entry.usage)) {
            keys.push_back(KeyChoice{entry.usage, groupOf(entry.usage)});
        }
    }
    // Stability keeps the catalogue's order within each group.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyChoice& a, const KeyChoice& b) { return a.group < b.group; });
    return keys;
}

// shownLabels runs parallel to keys by index and may be shorter; keys beyond its end are matched
// by catalogue labels and group alone.
std::vector<KeyChoice> keysMatching(const std::vector<KeyChoice>& keys, const std::vector<std::string>& shownLabels,
                                    const std::string& query) {
    const std::string needle = folded(trimmed(query));
    if (needle.empty()) {
        return keys;
    }
    std::vector<KeyChoice> byLabel;
    std::vector<KeyChoice> byGroup;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyChoice& key = keys[i];
        const bool labelMatches = contains(keyLabel(key.usage, Language::English), needle) ||
                                  contains(keyLabel(key.usage, Language::German), needle) ||
                                  (i < shownLabels.size() && contains(shownLabels[i], needle));
        if (labelMatches) {
            byLabel.push_back(key);
        } else if (contains(keyGroupName(key.group, Language::English), needle) ||
                   contains(keyGroupName(key.group, Language::German), needle)) {
            byGroup.push_back(key);
        }
    }
    // One label match is enough to drop the group matches, so a group name counts only when no
    // label contains the text. With neither, the result is empty.
    return byLabel.empty() ? byGroup : byLabel;
}

} // namespace zelvo
