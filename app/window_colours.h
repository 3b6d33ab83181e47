#pragma once

#include <wx/colour.h>

namespace zelvo {

// Colours that several parts of the window must agree on: the live line returns to the hint colour it was
// built with, and the problem colour of a device row is drawn by the list and restored by a run.
const wxColour kHintColour(120, 120, 120);
const wxColour kProblemColour(150, 60, 60);

} // namespace zelvo
