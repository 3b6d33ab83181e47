#pragma once

#include "localization.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// The groups of the key list, in the order the list shows them.
enum class KeyGroup : std::uint8_t { LettersAndDigits, FunctionKeys, Navigation, Other };

// `text` without the blanks and tabs around it, as a typed key name or search is read.
std::string trimmed(const std::string& text);

// The name of a group as the key list heads it.
const char* keyGroupName(KeyGroup group, Language language);

struct KeyChoice {
    std::uint8_t usage = 0;
    KeyGroup group = KeyGroup::Other;
};

// True for a key a key field may hold: a catalogue key other than Caps Lock. The same rule whether the key
// was pressed or chosen from the list.
bool isAssignableUsage(std::uint8_t usage);

// Every assignable catalogue key, grouped; within a group in catalogue order.
std::vector<KeyChoice> assignableKeys();

// A search over the list, `query` in any case and without surrounding blanks. The keys whose labels in either
// language or whose `shownLabel` (what the field would show, e.g. the layout's character) contain it; when no
// label does, the keys of the groups whose names contain it ("f1" finds F1 and F10-F19, not every key of
// "F1-F24"; "navigation" finds its group). An empty query keeps every key.
std::vector<KeyChoice> keysMatching(const std::vector<KeyChoice>& keys, const std::vector<std::string>& shownLabels,
                                    const std::string& query);

} // namespace zelvo
