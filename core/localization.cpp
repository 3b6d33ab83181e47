/*
 * Supplies the window's wording in two languages and decides which of the two applies. A constant
 * table pairs each text identifier with its German and English wording, and a lookup walks that
 * table and hands back a pointer into it. The language choice is a separate pure function: it
 * works only on the two values passed in and reads neither the environment nor the system. Its
 * result is meant to be passed to the lookup on each call, since no current language is stored
 * here. Nothing is written after start-up, so the functions can be called in any order and from
 * several threads at once.
 */
#include "localization.h"

namespace zelvo {

namespace {

// One table entry, filled by position as identifier, German, English. Both wordings have the same
// type, so swapping them in a row still compiles and shows the wrong language.
struct TextRow {
    // The key the lookup compares. A row is found by this value and not by its position, so rows
    // may be reordered without changing any result.
    Text id;
    // Holds the wording as stored, placeholders included. A text with %d needs the same number of
    // them, in the same order, in both languages, because a caller fills in the values without
    // knowing which wording it got: SomeProgrammed takes two numbers, "%d von %d" here and "%d of
    // %d" in English.
    const char* german;
    // Also the wording returned for a language value other than German.
    const char* english;
};

// All user-facing texts of the window, UTF-8.
const TextRow kTexts[] = {
    {Text::WindowTitle,
     "zelvo Konfigurator",
     "zelvo Configurator"},
    {Text::ConnectDevices,
     "Schließe die zu konfigurierenden Geräte an.",
     "Connect the devices you want to configure."},
    {Text::NoDevicesConnected,
     "Keine Geräte angeschlossen",
     "No devices connected"},
    {Text::OneDeviceConnected,
     "1 Gerät angeschlossen",
     "1 device connected"},
    {Text::DevicesConnected,
     "%d Geräte angeschlossen",
     "%d devices connected"},
    {Text::OnPress,
     "Beim Drücken",
     "On press"},
    {Text::OnRelease,
     "Beim Loslassen",
     "On release"},
    {Text::Optional,
     "(optional)",
     "(optional)"},
    {Text::PressKey,
     "Taste drücken",
     "Press a key"},
    {Text::ClearKey,
     "Taste entfernen",
     "Clear key"},
    {Text::RepeatWhileHeld,
     "Zeichenwiederholung",
     "Repeat while held"},
    {Text::Program,
     "Programmieren",
     "Program"},
    {Text::Close,
     "Schließen",
     "Close"},
    {Text::Check,
     "Prüfen",
     "Check"},
    {Text::CheckHint,
     "Drücke ein Gerät, um seine aktuelle Belegung zu sehen.",
     "Press a device to see its current configuration."},
    {Text::NotSupported,
     "Nicht unterstützt",
     "Not supported"},
    {Text::MadeBefore2014,
     "Baujahr vor 2014",
     "made before 2014"},
    {Text::Programming,
     "wird programmiert ...",
     "programming ..."},
    {Text::ProgrammingSecondsLeft,
     "wird programmiert, noch %d s",
     "programming, %d s left"},
    {Text::Programmed,
     "programmiert",
     "programmed"},
    {Text::Failed,
     "fehlgeschlagen",
     "failed"},
    {Text::DeviceRemoved,
     "Gerät entfernt",
     "device removed"},
    {Text::AllProgrammed,
     "Alle Geräte programmiert.\n\nBitte drücke jedes Gerät einmal und prüfe die angezeigte Belegung.",
     "All devices programmed.\n\nPlease press each device once and check the configuration shown."},
    {Text::SomeProgrammed,
     "%d von %d Geräten programmiert.\n\nDie übrigen ließen sich nicht bestätigen. Meist liegt es an der USB-Verbindung: Zieh das betroffene Gerät ab und steck es wieder an — am besten an einem anderen Anschluss direkt am Computer, nicht über Hub oder Dock. Dann erneut programmieren.",
     "%d of %d devices programmed.\n\nThe others could not be confirmed. This is usually the USB connection: unplug the device and reconnect it — ideally to a different port directly on the computer rather than through a hub or dock, then program again."},
    {Text::InputAccessDenied,
     "Der Zugriff auf Eingabegeräte wurde nicht erlaubt. Erlaube ihn in den Systemeinstellungen unter Datenschutz & Sicherheit, Eingabeüberwachung.",
     "Access to input devices was denied. Allow it in System Settings under Privacy & Security, Input Monitoring."},
    {Text::OpenSystemSettings,
     "Systemeinstellungen öffnen",
     "Open System Settings"},
    {Text::InputAccessNeedsRestart,
     "Der Zugriff ist erlaubt, gilt aber erst nach einem Neustart dieses Programms. Bitte beende es und öffne es erneut.",
     "Access is allowed but only takes effect after restarting this application. Please quit and open it again."},
    {Text::DeviceColumn,
     "Gerät",
     "Device"},
    {Text::MenuFile,
     "Datei",
     "File"},
    {Text::MenuHelp,
     "Hilfe",
     "Help"},
    {Text::MenuQuit,
     "Beenden",
     "Quit"},
    {Text::MenuAbout,
     "Über zelvo Konfigurator",
     "About zelvo Configurator"},
    {Text::MenuWebsite,
     "zelvo im Web",
     "zelvo on the web"},
    {Text::AboutDescription,
     "Belegt zelvo Fußschalter und Klinkenmodule mit einer Taste.",
     "Assigns a key to zelvo foot switches and jack modules."},
    {Text::WebsiteLabel,
     "zelvo Fußschalter",
     "zelvo foot switches"},
    {Text::Verifying,
     "wird geprüft ...",
     "verifying ..."},
    {Text::Verified,
     "bestätigt",
     "verified"},
    {Text::ResponseDiffers,
     "Antwort weicht ab, erneuter Versuch ...",
     "response differs, trying again ..."},
    {Text::NotConfirmed,
     "nicht bestätigt",
     "not confirmed"},
    {Text::DetectionHint,
     "Wird ein Gerät nicht erkannt, probiere einen anderen USB-Anschluss oder Adapter — am besten direkt am Computer, nicht über Hub oder Dock.",
     "If a device is not detected, try a different USB port or adapter — ideally directly on the computer rather than through a hub or dock."},
    {Text::ModifierHelpTitle,
     "Modifier auf macOS und Windows",
     "Modifiers on macOS and Windows"},
    {Text::ModifierHelpText,
     "Der Schalter speichert nur, welche Modifier-Taste gedrückt wird. Wie sie wirkt, entscheidet der Computer, an dem er später benutzt wird:\n\n• command — auf dem Mac ⌘, unter Windows die Windows-Taste\n• control — auf dem Mac control, unter Windows Strg\n• option links — auf dem Mac option, unter Windows Alt\n• option rechts — auf dem Mac dasselbe wie option links; unter Windows AltGr\n• shift — auf dem Mac shift, unter Windows Umschalt\n\nProgrammierst du auf dem Mac einen Schalter für einen Windows-Rechner, ist option rechts das AltGr — damit gehen dort @, €, { und }.",
     "The switch only stores which modifier key is pressed. What it does is decided by the computer it is later used on:\n\n• command — ⌘ on a Mac, the Windows key on Windows\n• control — control on a Mac, Ctrl on Windows\n• option left — option on a Mac, Alt on Windows\n• option right — the same as option left on a Mac; AltGr on Windows\n• shift — shift on a Mac, Shift on Windows\n\nIf you program a switch on a Mac for a Windows machine, option right is the AltGr that produces @, €, { and } there."},
    {Text::ModifierHelpTooltip,
     "Was die Modifier auf macOS und Windows bedeuten.",
     "What the modifiers mean on macOS and Windows."},
    {Text::NotAnswering,
     "antwortet nicht — bitte neu anstecken",
     "not answering — please reconnect"},
    {Text::NotAnsweringHelp,
     "Die rot markierten Geräte antworten nicht auf dem Programmierkanal. Zieh sie einmal kurz ab und steck sie wieder an, dann drücke erneut auf Programmieren.\n\nAls Fußschalter funktionieren sie normal weiter — nur das Programmieren braucht die frische Verbindung.",
     "The devices marked in red are not answering on the programming channel. Unplug them briefly and plug them back in, then press Program again.\n\nThey keep working as foot switches — only programming needs the fresh connection."},
    {Text::InputAccessDeniedLinux,
     "Kein Zugriff auf die Fußschalter. Entweder fehlt die udev-Regel, oder die Geräte steckten schon, als sie installiert wurde, und müssen neu angesteckt werden, oder diese Sitzung ist nicht die am Computer selbst (eine entfernte oder nicht aktive Anmeldung).",
     "No access to the foot switches. Either the udev rule is missing, or the devices were plugged in before it was installed and need plugging in again, or this session is not the one at the computer itself (a remote or inactive login)."},
    {Text::ShowAccessSetup,
     "Zugriff einrichten",
     "How to allow access"},
    {Text::AccessSetupLinux,
     "So erhält das Programm Zugriff auf zelvo-Fußschalter:\n\n1. Installiere das Paket zelvo-configurator, es bringt die udev-Regel mit. Oder kopiere 70-zelvo.rules nach /etc/udev/rules.d/ und führe aus:\nsudo udevadm control --reload\nsudo udevadm trigger --subsystem-match=input --subsystem-match=hidraw --action=change\n\n2. Zieh die Fußschalter ab und steck sie wieder an.\n\n3. Starte das Programm in der Sitzung am Computer selbst: Eine entfernte Anmeldung oder ein Benutzer, der gerade nicht aktiv ist, erhält keinen Zugriff.",
     "How this program gets access to zelvo foot switches:\n\n1. Install the zelvo-configurator package, which brings the udev rule. Or copy 70-zelvo.rules to /etc/udev/rules.d/ and run:\nsudo udevadm control --reload\nsudo udevadm trigger --subsystem-match=input --subsystem-match=hidraw --action=change\n\n2. Unplug the foot switches and plug them in again.\n\n3. Start the program in the session at the computer itself: a remote login, or a user who is not the active one, gets no access."},
};

} // namespace

// Returns the stored literal itself, with nothing copied or formatted. The caller therefore must
// not free or modify it, and has to replace any %d itself.
const char* text(Text id, Language language) {
    // A linear search is enough for a few dozen rows. It also keeps the numeric values of the
    // identifiers out of the lookup, so a gap or a new number in the enum cannot lead to a read
    // outside the table.
    for (const TextRow& row : kTexts) {
        // The first match wins: a second row with the same identifier would never be reached.
        if (row.id == id) {
            return language == Language::German ? row.german : row.english;
        }
    }
    // Reached when an identifier has no row, for example one added to the enum but not to the
    // table. The caller still gets a valid, terminated string and needs no null check, but the
    // text appears blank.
    return "";
}

// Accepts null for the first argument and any number for the second, and always yields one of the
// two languages.
Language chooseLanguage(const char* zelvoLanguage, std::uint16_t uiLanguageId) {
    // Null is tested before the first character is read. Null and an empty string both mean that
    // no preference was given, and only then does the system's identifier count.
    if (zelvoLanguage != nullptr && zelvoLanguage[0] != '\0') {
        // The comparison is case-sensitive and looks at two characters only: "de" and "de_AT" give
        // German, while "DE", "d" and "fr" give English, even on a German system. For "d" the
        // second read meets the terminator, so it stays inside the string.
        return (zelvoLanguage[0] == 'd' && zelvoLanguage[1] == 'e') ? Language::German : Language::English;
    }
    // The mask drops the upper six bits, which hold the regional variant, so every kind of German
    // matches: 0x0407 and 0x0C07 both leave 0x07, while 0x0409 leaves 0x09 and gives English, as
    // does 0. The inner parentheses are required, because == binds tighter than & in C++.
    return (uiLanguageId & 0x3FFu) == 0x07u ? Language::German : Language::English;
}

} // namespace zelvo
