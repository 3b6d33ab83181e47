#pragma once

#include "localization.h"

namespace zelvo {

// Texts of the command line that the window does not have; the window's own texts come from text().
enum class CliText {
    Usage,
    UnknownCommand,
    UnknownOption,
    MissingValue,
    MissingPress,
    BadLanguage,
    OptionNotForCommand,
    KeyEmpty,
    KeyUnknown,
    KeyDidYouMean,
    KeyNoKey,
    KeyTwoKeys,
    KeyNotAssignable,
    NoDevices,
    NoProgrammableDevices,
    NoAccess,
    Programmable,
    NotWritten,
    Interrupted,
    CheckStarted,
    ListenFailed,
    DeviceSerial,
    FromWithKeys,
};

// UTF-8 text of `id`; "" for an identifier outside the table.
const char* cliText(CliText id, Language language);

} // namespace zelvo
