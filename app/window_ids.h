#pragma once

#include "zelvo_version.h"

namespace zelvo {

constexpr const char* kVersion = ZELVO_VERSION;
constexpr int kBuildNumber = ZELVO_BUILD_NUMBER;
constexpr const char* kWebsite = ZELVO_WEBSITE;

// The window's own identifiers; everything else uses the toolkit's stock ones.
constexpr int kIdProgram = 6000;
constexpr int kIdTimer = 6001;
constexpr int kIdOpenSettings = 6002;
constexpr int kIdWebsite = 6003;
constexpr int kIdOpenAssignment = 6004;
constexpr int kIdSaveAssignment = 6005;
constexpr int kIdCopyDiagnostics = 6006;

constexpr int kRefreshPeriodMs = 800;

} // namespace zelvo
