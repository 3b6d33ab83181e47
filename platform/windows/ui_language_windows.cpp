/*
 * Supplies the Windows display language id that detectSystemLanguage passes on.
 */
#include "localization.h"

#include <windows.h>

namespace zelvo {

std::uint16_t userDefaultUiLanguageId() { return GetUserDefaultUILanguage(); }

} // namespace zelvo
