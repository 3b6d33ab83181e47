/*
 * Chooses the interface language from ZELVO_LANGUAGE and the user's system language id.
 */
#include "localization.h"

#include <cstdlib>

namespace zelvo {

Language detectSystemLanguage() {
    return chooseLanguage(std::getenv("ZELVO_LANGUAGE"), userDefaultUiLanguageId());
}

} // namespace zelvo
