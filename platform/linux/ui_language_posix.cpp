// The user's interface language on Linux and other Unix systems, for language detection.
// POSIX locale rule: LC_ALL, then LC_MESSAGES, then LANG; the first non-empty one names the locale of messages.
#include "localization.h"

#include <cstdlib>

namespace zelvo {

namespace {

constexpr std::uint16_t kLanguageIdGermanGermany = 0x0407;
constexpr std::uint16_t kLanguageIdEnglishUnitedStates = 0x0409;

// "de", "de_DE.UTF-8", "de_AT", "de.UTF-8", "de@euro": the language part of the locale name is "de".
bool isGermanLocale(const char* locale) {
    if (locale[0] != 'd' || locale[1] != 'e') {
        return false;
    }
    const char next = locale[2];
    return next == '\0' || next == '_' || next == '.' || next == '@' || next == '-';
}

} // namespace

std::uint16_t userDefaultUiLanguageId() {
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return isGermanLocale(value) ? kLanguageIdGermanGermany : kLanguageIdEnglishUnitedStates;
        }
    }
    return kLanguageIdEnglishUnitedStates;
}

} // namespace zelvo
