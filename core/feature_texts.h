#pragma once

#include "key_choice.h"
#include "localization.h"

namespace zelvo {

// Texts of the key list, the assignment files and the support report, shared by the window and the command line.
enum class FeatureText {
    ChooseKeyMenu,
    ChooseKeyTitle,
    ChooseKeySearch,
    ChooseKeyColumnKey,
    ChooseKeyColumnGroup,
    ChooseKeyConfirm,
    ChooseKeyCancel,
    MenuOpenAssignment,
    MenuSaveAssignment,
    MenuCopyDiagnostics,
    DiagnosticsCopied,
    AssignmentFileType,
    AssignmentUnreadable,
    AssignmentDamaged,
    AssignmentForeign,
    AssignmentNewer,
    AssignmentInvalid,
    AssignmentNotWritten,
    InfoSymbolName,
    DeviceMemoryUnreadable,
    DeviceMemoryDamaged,
    DeviceMemoryDamagedNotMoved,
    DeviceMemoryNewer,
    DeviceMemoryNotWritten,
    HeldNotProgrammedHere,
    HeldUnknown,
    PedalNumber,
    PedalCountOne,
    PedalCountMany,
};

// UTF-8 text of `id`; "" for an identifier outside the table.
const char* featureText(FeatureText id, Language language);

const char* keyGroupName(KeyGroup group, Language language);

} // namespace zelvo
