#pragma once

#include "localization.h"

#include <initializer_list>
#include <string>

namespace zelvo {

// Texts of the command line that the window does not have; the window's own texts come from text().
enum class CliText {
    Usage,
    UsageList,
    UsageProgram,
    UsageCheck,
    UsageKeys,
    UsageReport,
    FromWithKeys,
    HelpHint,
    MissingCommand,
    UnknownCommand,
    UnknownOption,
    UnexpectedArgument,
    MissingValue,
    SwitchTakesNoValue,
    RepeatedOption,
    MissingPress,
    BadLanguage,
    BadNumber,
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
    InterruptedUnconfirmed,
    CheckStarted,
    CheckTimedOut,
    ListenFailed,
    DeviceSerial,
    Busy,
    WaitingForWriter,
    LockUnavailable,
    OutputFailed,
};

// UTF-8 text of `id`; "" for an identifier outside the table.
const char* cliText(CliText id, Language language);

// `pattern` with each "%s" or "%d" replaced by the next of `values`, in order.
std::string fill(const std::string& pattern, std::initializer_list<std::string> values);

} // namespace zelvo
