// Fixture for the include guard's self-test: must be rejected (an OS header in "core").
#pragma once
#include <cstdint>
#include <windows.h>
