// Fixture for the include guard's self-test: must be rejected (a toolkit header through quotes).
#pragma once
#include <string>
#include "wx/string.h"
