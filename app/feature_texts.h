#pragma once

// The window's call sites still name the key list's and the files' texts by their former group. Every text now
// lives in the one table of localization.h; this goes once those call sites say text(Text::...).
#include "key_choice.h"
#include "localization.h"

namespace zelvo {

using FeatureText = Text;

inline const char* featureText(Text id, Language language) {
    return text(id, language);
}

} // namespace zelvo
