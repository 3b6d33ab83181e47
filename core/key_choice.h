#pragma once

#include "localization.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// The groups of the key list, in the order the list shows them.
enum class KeyGroup : std::uint8_t { LettersAndDigits, FunctionKeys, Navigation, Other };

struct KeyChoice {
    std::uint8_t usage = 0;
    KeyGroup group = KeyGroup::Other;
};

// True for a key a key field may hold: a catalogue key other than Caps Lock. The same rule whether the key
// was pressed or chosen from the list.
bool isAssignableUsage(std::uint8_t usage);

// Every assignable catalogue key, grouped; within a group in catalogue order.
std::vector<KeyChoice> assignableKeys();

// A search over the list: true when `query` (any case, surrounding blanks ignored) is empty or found in the key's
// labels in either language, in `shownLabel` (what the field would show, e.g. the layout's character) or in
// the group's name in either language.
bool keyMatchesQuery(const KeyChoice& key, const std::string& shownLabel, const std::string& query);

} // namespace zelvo
