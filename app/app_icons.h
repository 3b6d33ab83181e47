#pragma once

#include <wx/iconbndl.h>

namespace zelvo {

// The zelvo icon in all its sizes: on Windows the executable's icon group, elsewhere the installed icon theme's
// "zelvo-configurator", or the images built into the program when the theme has none (a build tree, a
// folder copied by hand). An empty bundle only when none of them is there.
wxIconBundle applicationIcons();

} // namespace zelvo
