#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

enum class Language : std::uint8_t { German = 0, English = 1 };

// Every user-facing text of every front end, looked up in one table (localization.cpp). To add one: an
// enumerator in its group here and a row with both languages there. The window's texts keep the numbers they
// always had; the other groups start at their own hundred, so that a text added to one group renumbers no other.
enum class Text : int {
    WindowTitle = 0,
    ConnectDevices = 1,
    NoDevicesConnected = 2,
    OneDeviceConnected = 3,
    DevicesConnected = 4,
    OnPress = 5,
    OnRelease = 6,
    Optional = 7,
    PressKey = 8,
    ClearKey = 9,
    RepeatWhileHeld = 10,
    Program = 11,
    Close = 12,
    Check = 13,
    CheckHint = 14,
    NotSupported = 15,
    MadeBefore2014 = 16,
    Programming = 17,
    ProgrammingSecondsLeft = 18,
    Programmed = 19,
    Failed = 20,
    DeviceRemoved = 21,
    AllProgrammed = 22,
    SomeProgrammed = 23,
    InputAccessDenied = 24,
    OpenSystemSettings = 25,
    InputAccessNeedsRestart = 26,
    DeviceColumn = 27,
    MenuFile = 28,
    MenuHelp = 29,
    MenuQuit = 30,
    MenuAbout = 31,
    MenuWebsite = 32,
    AboutDescription = 33,
    WebsiteLabel = 34,
    Verifying = 35,
    Verified = 36,
    ResponseDiffers = 37,
    NotConfirmed = 38,
    DetectionHint = 39,
    ModifierHelpTitle = 40,
    ModifierHelpText = 41,
    ModifierHelpTooltip = 42,
    NotAnswering = 43,
    NotAnsweringHelp = 44,
    // Linux: access to the device nodes comes from a udev rule and the session at the computer's own seat.
    InputAccessDeniedLinux = 45,
    ShowAccessSetup = 46,
    AccessSetupLinux = 47,
    // Another writer (the command line, a second window) holds the devices' lamps.
    WriterBusy = 48,
    // Pedals and devices: whose setup the key rows edit, and what each device holds.
    SetupFor = 49,
    AllDevicesAlike = 50,
    PedalCountLabel = 51,
    PedalChooserLabel = 52,
    SerialColumn = 53,
    PedalsColumn = 54,
    HoldsColumn = 55,
    UnknownPedalsWarning = 56,
    WriteAnyway = 57,
    CheckPedalPrefix = 58,
    // Both front ends: the key list, the modifier names, the assignment files and the support report.
    ChooseKeyMenu = 100,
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
    KeyGroupLettersAndDigits,
    KeyGroupFunctionKeys,
    KeyGroupNavigation,
    KeyGroupOther,
    ModifierControl,
    ModifierShift,
    ModifierAlt,
    ModifierGui,
    ModifierAltGr,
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
    PedalCountNotGiven,
    // The command line.
    Usage = 200,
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
    InterruptedMayHoldWrong,
    HeldElsewhere,
    CheckStarted,
    CheckTimedOut,
    ListenFailed,
    DeviceSerial,
    Busy,
    WaitingForWriter,
    LockUnavailable,
    OutputFailed,
    UsageName,
    NameNeedsSerialAndText,
    BadPedalCount,
    BadPedalNumber,
    PedalWithoutKey,
    PedalBeyondCount,
    PedalBeyondDevice,
    UnknownPedalsGetNoKey,
    DeviceNotAttached,
    FileNamesNoAttachedDevice,
    NowhereToRemember,
    NameGiven,
    NameRemoved,
};

// UTF-8 text of `id`; "" for an identifier outside the table. The pointer stays valid for the whole run.
const char* text(Text id, Language language);

// `pattern` with each "%s" or "%d" replaced by the next of `values`, in order; a placeholder without a value
// stays as it is. Numbers are passed as std::to_string(n).
std::string fill(const std::string& pattern, const std::vector<std::string>& values);

// The language rule on its own: ZELVO_LANGUAGE wins when set and non-empty ("de" prefix = German),
// otherwise the primary language (low 10 bits) of the system's UI language id decides (7 = German).
Language chooseLanguage(const char* zelvoLanguage, std::uint16_t uiLanguageId);

// ZELVO_LANGUAGE from the environment, else the user's UI language. Lives with the platform query below
// (target zelvo_system), so that the core itself never reaches the operating system.
Language detectSystemLanguage();

// The user's default UI language as a Windows language identifier (0x0407 German, 0x0409 English, ...).
// Defined per platform (platform/*/ui_language_*.cpp).
std::uint16_t userDefaultUiLanguageId();

} // namespace zelvo
