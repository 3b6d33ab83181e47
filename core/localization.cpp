/*
 * Keeps the wording of the window and the command line in one German and English table, and turns
 * an id plus a language into the text to show. chooseLanguage() settles the language from an
 * override string and a numeric system language id, text() picks the matching column of a row, and
 * fill() puts values into a text that has placeholders. No current language is stored here: it is
 * an argument of each lookup, so one process can produce both languages side by side. The table is
 * constant and the functions keep nothing between calls, so there is no set-up step and calls from
 * several threads do not affect each other.
 */
#include "localization.h"

namespace zelvo {

namespace {

// One text in both languages. The rows are brace-initialized by position, so the order of these
// members is the order of the columns in kTexts: id, German, English. Both texts have the same
// type, so a row with its languages swapped still compiles and shows up only as the wrong language
// on screen. Changing the member order means changing all rows with it. The members are an id and
// pointers to string literals, so the table is ready before any code runs, and text() can be used
// even while other static objects are being constructed.
struct TextRow {
    // The key text() searches for. A row is found by this value and not by its position, so rows
    // may be grouped by topic and moved about freely, and need not follow the order in which the
    // ids are declared. Each id should stand in one row only: the search stops at the first match,
    // so a second row with the same id would compile but never be shown. The compiler does not
    // notice an id without a row either; a new id needs its row added here by hand.
    Text id;
    // Must not be null, because text() hands the pointer on unchecked and building a std::string
    // from a null pointer is undefined. Placeholders have to come in the same order as in the
    // English text, since fill() goes by position alone: "%d von %d Geräten" and "%d of %d
    // devices" both take the programmed count first and the total second. There is no numbered
    // placeholder, so a sentence that would read better with its values the other way round has to
    // be reworded instead.
    const char* german;
    // Also the text for any language value other than German, as text() asks about German only. A
    // character written as hex escapes needs care when a letter from A to F or a digit follows,
    // because a hex escape takes in as many hex digits as it can. That is why the name of the
    // function key group is split into two literals, "F1\xE2\x80\x93" and "F24": written as one,
    // the last escape would run on into F24 instead of ending after 93. The compiler joins the two
    // halves again.
    const char* english;
};

// Every user-facing text of the window and the command line, UTF-8. "%s" and "%d" are filled by fill(), in
// the order the text reads them.
const TextRow kTexts[] = {
    // The window.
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
    {Text::WriterBusy,
     "Ein anderes Programm programmiert gerade Fußschalter (zelvo-cli oder ein zweites Fenster). Es wurde nichts geschrieben; programmiere erneut, wenn es fertig ist.",
     "Another program is programming foot switches right now (zelvo-cli or a second window). Nothing was written; program again when it has finished."},
    {Text::SetupFor, "Belegung für", "Setup for"},
    {Text::AllDevicesAlike, "alle Geräte gleich", "all devices alike"},
    {Text::PedalCountLabel, "Pedale", "Pedals"},
    {Text::PedalChooserLabel, "Pedal", "Pedal"},
    {Text::SerialColumn, "Seriennummer", "Serial"},
    {Text::PedalsColumn, "Pedale", "Pedals"},
    {Text::HoldsColumn, "Belegung", "Holds"},
    {Text::UnknownPedalsWarning,
     "%s hat %s; was Pedal %s sendet, weiß dieses Programm nicht, und der Lauf schreibt dort keine Taste hinein.",
     "%s has %s; this program does not know what pedal %s sends, and the run writes no key into it."},
    {Text::WriteAnyway, "Trotzdem schreiben?", "Write anyway?"},
    {Text::CheckPedalPrefix, "%s, Pedal %s: ", "%s, pedal %s: "},
    {Text::ProgressName, "Fortschritt", "Progress"},
    {Text::ProgressPercent, "%d %", "%d%"},
    // The key list and the modifier names, the assignment files and the support report: both front ends.
    // The assignment messages end in a full stop so the window can add the reason on a line of its own.
    {Text::ChooseKeyMenu, "Taste auswählen…", "Choose a key…"},
    {Text::ChooseKeyTitle, "Taste auswählen", "Choose a key"},
    {Text::ChooseKeySearch, "Suchen", "Search"},
    {Text::ChooseKeyColumnKey, "Taste", "Key"},
    {Text::ChooseKeyColumnGroup, "Gruppe", "Group"},
    {Text::ChooseKeyConfirm, "OK", "OK"},
    {Text::ChooseKeyCancel, "Abbrechen", "Cancel"},
    {Text::MenuOpenAssignment, "Belegung öffnen…\tCtrl+O", "Open assignment…\tCtrl+O"},
    {Text::MenuSaveAssignment, "Belegung speichern…\tCtrl+S", "Save assignment…\tCtrl+S"},
    {Text::MenuCopyDiagnostics, "Diagnoseinformationen kopieren", "Copy diagnostic information"},
    {Text::DiagnosticsCopied,
     "Die Diagnoseinformationen liegen in der Zwischenablage. Sie enthalten die Programmversion, das System, die "
     "angeschlossenen Geräte und die Ergebnisse des letzten Programmierens.",
     "The diagnostic information is on the clipboard. It holds the program's version, the system, the attached "
     "devices and the verdicts of the last run."},
    {Text::AssignmentFileType, "zelvo-Belegung", "zelvo assignment"},
    {Text::AssignmentUnreadable, "Die Datei \"%s\" lässt sich nicht lesen.",
     "The file \"%s\" cannot be read."},
    {Text::AssignmentDamaged, "Die Datei \"%s\" ist beschädigt oder unvollständig.",
     "The file \"%s\" is damaged or incomplete."},
    {Text::AssignmentForeign, "Die Datei \"%s\" ist keine zelvo-Belegung.",
     "The file \"%s\" is not a zelvo assignment."},
    {Text::AssignmentNewer,
     "Die Datei \"%s\" stammt von einer neueren Version dieses Programms (Format %d). Diese Version liest Format %d.",
     "The file \"%s\" was written by a newer version of this program (format %d). This version reads format %d."},
    {Text::AssignmentInvalid, "Die Datei \"%s\" enthält keine gültige Belegung.",
     "The file \"%s\" holds no valid assignment."},
    {Text::AssignmentNotWritten, "Die Datei \"%s\" ließ sich nicht schreiben.",
     "The file \"%s\" could not be written."},
    {Text::InfoSymbolName, "Erklärung", "Explanation"},
    {Text::KeyGroupLettersAndDigits, "Buchstaben und Ziffern", "Letters and digits"},
    {Text::KeyGroupFunctionKeys, "F1\xE2\x80\x93" "F24", "F1\xE2\x80\x93" "F24"},
    {Text::KeyGroupNavigation, "Navigation", "Navigation"},
    {Text::KeyGroupOther, "Sonstige", "Other"},
    {Text::ModifierControl, "Strg", "Ctrl"},
    {Text::ModifierShift, "Umschalt", "Shift"},
    {Text::ModifierAlt, "Alt", "Alt"},
    {Text::ModifierGui, "Windows", "Win"},
    {Text::ModifierAltGr, "AltGr", "AltGr"},
    {Text::DeviceMemoryUnreadable,
     "Die Datei der gemerkten Geräte \"%s\" lässt sich nicht lesen. Namen, Pedalzahlen und Belegungen der Geräte "
     "werden erst wieder gespeichert, wenn sie lesbar ist.",
     "The file of remembered devices \"%s\" cannot be read. The devices' names, pedal counts and keys are not saved "
     "until it can be read again."},
    {Text::DeviceMemoryDamaged,
     "Die Datei der gemerkten Geräte \"%s\" war beschädigt. Sie liegt jetzt als \"%s\" daneben; Namen, "
     "Pedalzahlen und Belegungen der Geräte werden ab jetzt neu gemerkt.",
     "The file of remembered devices \"%s\" was damaged. It is kept beside it as \"%s\"; the devices' names, "
     "pedal counts and keys are remembered afresh from now on."},
    {Text::DeviceMemoryDamagedNotMoved,
     "Die Datei der gemerkten Geräte \"%s\" ist beschädigt und ließ sich nicht beiseitelegen. Es wird nichts "
     "hineingespeichert.",
     "The file of remembered devices \"%s\" is damaged and could not be moved aside. Nothing is saved into it."},
    {Text::DeviceMemoryNewer,
     "Die Datei der gemerkten Geräte \"%s\" stammt von einer neueren Version dieses Programms. Sie wird gelesen, "
     "soweit diese Version sie kennt, und nicht überschrieben.",
     "The file of remembered devices \"%s\" was written by a newer version of this program. It is read as far as "
     "this version knows it, and not written over."},
    {Text::DeviceMemoryNotWritten, "Was die Geräte enthalten, ließ sich nicht in \"%s\" speichern.",
     "What the devices hold could not be saved in \"%s\"."},
    {Text::HeldNotProgrammedHere, "hier noch nicht programmiert", "not programmed here yet"},
    {Text::HeldUnknown, "unbekannt seit einem unbestätigten Lauf", "unknown since an unconfirmed run"},
    {Text::PedalNumber, "Pedal %d", "pedal %d"},
    {Text::PedalCountOne, "1 Pedal", "1 pedal"},
    {Text::PedalCountMany, "%d Pedale", "%d pedals"},
    {Text::PedalCountNotGiven, "1 Pedal (Zahl nicht angegeben)", "1 pedal (count not given)"},
    // The command line.
    {Text::Usage,
     "Aufruf: zelvo-cli [Optionen] BEFEHL [Befehlsoptionen]\n"
     "\n"
     "Befehle:\n"
     "  list                     angeschlossene Geräte mit Einstufung und Grund\n"
     "  program --press TASTE [--release TASTE] [--repeat] [--wait]\n"
     "                           alle programmierbaren Geräte belegen und jedes prüfen\n"
     "  program --from DATEI [--wait]\n"
     "                           die in DATEI gespeicherte Belegung programmieren\n"
     "  program [--device SERIENNUMMER]... [--pedals N] [--pedal N --press TASTE ...]...\n"
     "                           nur diese Geräte, Pedalzahl, jedes Pedal mit eigener Taste\n"
     "  check [--count N] [--timeout S]\n"
     "                           zeigt, was ein gedrücktes Pedal sendet\n"
     "  keys                     die Tastennamen dieses Rechners mit ihrer Usage-Nummer\n"
     "  report                   Diagnoseinformationen für den Support\n"
     "  name SERIENNUMMER TEXT   dem Gerät einen Namen geben (\"\" entfernt ihn)\n"
     "  selftest [--device SERIENNUMMER] [--keyboard]\n"
     "                           prüft, ob sich die Lampen je Gerät setzen lassen\n"
     "\n"
     "Optionen (an jeder Stelle vor \"--\"):\n"
     "  --json                   maschinenlesbare Ausgabe (siehe zelvo-cli(1))\n"
     "  --language de|en         Sprache der Ausgabe (sonst ZELVO_LANGUAGE oder die des Systems)\n"
     "  --simulated              mit nachgebildeten Fußschaltern statt echter Geräte\n"
     "  -h, --help               diese Hilfe; mit einem Befehl die Hilfe zu ihm\n"
     "  -V, --version            Version\n"
     "\n"
     "Tasten wie im Fenster: Modifier in beiden Sprachen, Zeichentasten so, wie sie auf der\n"
     "Tastatur dieses Rechners heißen (\"Strg+ö\" auf deutscher Belegung), ohne Rücksicht auf\n"
     "Groß- und Kleinschreibung. Eine Usage-Nummer (\"0x1D\") gilt unabhängig von der Belegung:\n"
     "  \"Strg+B\", \"Ctrl+Shift+F5\", \"Strg+Umschalt+F5\", \"AltGr+q\", \"0x3E\"\n"
     "\n"
     "Rückgabewert:\n"
     "  0  alle bestätigt          1  nicht alle bestätigt (check: zu wenige Pedaldrücke)\n"
     "  2  falscher Aufruf         3  kein Gerät oder kein Zugriff\n"
     "  4  ein Gerät antwortete nicht auf dem Programmierkanal; nichts geschrieben\n"
     "  5  ein anderes Programm schreibt gerade; nichts geschrieben\n"
     "  6  Ergebnisse ließen sich nicht ausgeben\n"
     "  128+n  durch Signal n beendet (130 Strg+C, 143 SIGTERM, 129 SIGHUP)\n",
     "Usage: zelvo-cli [options] COMMAND [command options]\n"
     "\n"
     "Commands:\n"
     "  list                     attached devices with their classification and its reason\n"
     "  program --press KEY [--release KEY] [--repeat] [--wait]\n"
     "                           program every programmable device and verify each one\n"
     "  program --from FILE [--wait]\n"
     "                           program the assignment saved in FILE\n"
     "  program [--device SERIAL]... [--pedals N] [--pedal N --press KEY ...]...\n"
     "                           only these devices, pedal count, every pedal its own key\n"
     "  check [--count N] [--timeout S]\n"
     "                           show what a pressed pedal sends\n"
     "  keys                     this computer's key names with their usage numbers\n"
     "  report                   diagnostic information for support\n"
     "  name SERIAL TEXT         give the device a name (\"\" removes it)\n"
     "  selftest [--device SERIAL] [--keyboard]\n"
     "                           test whether lamps can be set per device\n"
     "\n"
     "Options (anywhere before \"--\"):\n"
     "  --json                   machine-readable output (see zelvo-cli(1))\n"
     "  --language de|en         language of the output (else ZELVO_LANGUAGE or the system's)\n"
     "  --simulated              emulated foot switches instead of real devices\n"
     "  -h, --help               this help; with a command, that command's help\n"
     "  -V, --version            version\n"
     "\n"
     "Keys as the window shows them: modifiers in either language, character keys as this\n"
     "computer's keyboard layout names them (\"Ctrl+z\" types z on a German layout too), without\n"
     "regard to case. A usage number (\"0x1D\") means the same on every layout:\n"
     "  \"Ctrl+B\", \"Ctrl+Shift+F5\", \"Strg+Umschalt+F5\", \"AltGr+q\", \"0x3E\"\n"
     "\n"
     "Exit status:\n"
     "  0  all confirmed           1  not all confirmed (check: fewer presses than asked for)\n"
     "  2  bad usage               3  no device or no access\n"
     "  4  a device did not answer its programming channel; nothing written\n"
     "  5  another program is writing to the foot switches; nothing written\n"
     "  6  the results could not be written out\n"
     "  128+n  ended by signal n (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP)\n"},
    {Text::UsageList,
     "Aufruf: zelvo-cli [--json] list\n"
     "\n"
     "Zeigt jedes angeschlossene Gerät mit seinem Namen, seiner Einstufung und deren Gründen,\n"
     "bei programmierbaren Geräten die Pedalzahl und was das Gerät hält, soweit dieses Programm\n"
     "es weiß: die zuletzt bestätigte Belegung je Pedal (\"F5 · F6 · F7\"), \"hier noch nicht\n"
     "programmiert\" oder \"unbekannt seit einem unbestätigten Lauf\".\n"
     "Rückgabewert: 0, oder 3 wenn kein Gerät angeschlossen ist oder der Zugriff fehlt.\n",
     "Usage: zelvo-cli [--json] list\n"
     "\n"
     "Shows every attached device with its name, its classification and the reasons for it, and\n"
     "for a programmable device its pedal count and what it holds as far as this program knows:\n"
     "the setup last verified, per pedal (\"F5 · F6 · F7\"), \"not programmed here yet\" or\n"
     "\"unknown since an unconfirmed run\".\n"
     "Exit status: 0, or 3 when no device is attached or access is missing.\n"},
    {Text::UsageProgram,
     "Aufruf: zelvo-cli [--json] program --press TASTE [--release TASTE] [--repeat] [--wait]\n"
     "       zelvo-cli [--json] program --from DATEI [--wait]\n"
     "       zelvo-cli program --device 4711 --pedals 3 --press F5 --pedal 2 --press F6 --pedal 3 --press F7\n"
     "\n"
     "Schreibt die Belegung in jedes programmierbare Gerät, in alle zugleich, und prüft jedes an\n"
     "seinem Bestätigungsbuchstaben. Antwortet ein Gerät nicht auf dem Programmierkanal, wird\n"
     "nichts geschrieben.\n"
     "\n"
     "  --press TASTE            was das Pedal beim Drücken sendet\n"
     "  --release TASTE          was es beim Loslassen sendet\n"
     "  --repeat                 Zeichenwiederholung, solange das Pedal gehalten wird\n"
     "  --pedal N                die folgenden --press, --release und --repeat gelten Pedal N\n"
     "                           (1 bis 8; ohne --pedal Pedal 1); mehrere Pedale in einem Aufruf\n"
     "  --pedals N               Pedalzahl des Geräts, 1, 2, 3 oder 8; wird je Gerät gemerkt.\n"
     "                           Ein nicht genanntes Pedal behält die zuletzt bestätigte Taste;\n"
     "                           ist sie unbekannt, erhält es keine (mit Warnung)\n"
     "  --device SERIENNUMMER    nur dieses Gerät (mehrmals möglich); ist eines nicht\n"
     "                           angeschlossen, wird nichts geschrieben\n"
     "  --from DATEI             die Belegung aus einer im Fenster gespeicherten Datei; Format 2\n"
     "                           gibt jedem Gerät seine eigene (statt --press, --release,\n"
     "                           --repeat, --pedal und --pedals); \"-\" liest sie von der\n"
     "                           Standardeingabe, auch aus einer Pipe\n"
     "  --wait                   wartet, bis ein anderes schreibendes Programm fertig ist,\n"
     "                           statt abzulehnen\n"
     "\n"
     "Strg+C hält den Lauf an, lässt aber eine begonnene Lampenfolge zu Ende laufen (bis zu 9 s),\n"
     "damit kein Gerät mitten in einem Rahmen stehen bleibt. In ihren ersten 1,8 s abgebrochen\n"
     "(bevor seine Seriennummer ganz gesendet ist), erhält das Gerät einen Rest, den es verwirft,\n"
     "und behält seine alte Belegung; später abgebrochen, kann es die neue unbestätigt halten.\n"
     "\n"
     "Rückgabewert:\n"
     "  0  alle bestätigt          1  nicht alle bestätigt\n"
     "  2  falscher Aufruf oder unlesbare Datei\n"
     "  3  kein Gerät oder kein Zugriff\n"
     "  4  ein Gerät antwortete nicht auf dem Programmierkanal; nichts geschrieben\n"
     "  5  ein anderes Programm schreibt gerade; nichts geschrieben\n"
     "  6  Ergebnisse ließen sich nicht ausgeben\n"
     "  128+n  durch Signal n beendet (130 Strg+C, 143 SIGTERM, 129 SIGHUP)\n",
     "Usage: zelvo-cli [--json] program --press KEY [--release KEY] [--repeat] [--wait]\n"
     "       zelvo-cli [--json] program --from FILE [--wait]\n"
     "       zelvo-cli program --device 4711 --pedals 3 --press F5 --pedal 2 --press F6 --pedal 3 --press F7\n"
     "\n"
     "Writes the assignment into every programmable device, all at the same time, and verifies\n"
     "each one by its acknowledgement letter. If a device does not answer its programming\n"
     "channel, nothing is written.\n"
     "\n"
     "  --press KEY              what the pedal sends when pressed\n"
     "  --release KEY            what it sends when released\n"
     "  --repeat                 repeat the key while the pedal is held\n"
     "  --pedal N                the --press, --release and --repeat after it are pedal N's\n"
     "                           (1 to 8; pedal 1 without --pedal); several pedals in one call\n"
     "  --pedals N               the device's pedal count, 1, 2, 3 or 8; remembered per device.\n"
     "                           A pedal not named keeps the key last verified on it; one whose\n"
     "                           key is unknown gets none (with a warning)\n"
     "  --device SERIAL          only this device (may be repeated); if one of them is not\n"
     "                           attached, nothing is written\n"
     "  --from FILE              the assignment from a file the window saved; format 2 gives\n"
     "                           every device its own (instead of --press, --release, --repeat,\n"
     "                           --pedal and --pedals); \"-\" reads it from standard input, a\n"
     "                           pipe too\n"
     "  --wait                   wait for another program that is writing to finish instead\n"
     "                           of refusing\n"
     "\n"
     "Ctrl+C stops the run but lets a lamp sequence in progress play to its end (up to 9 s),\n"
     "so that no device is left in the middle of a frame. Stopped within its first 1.8 s\n"
     "(before its serial number is through), the device gets a rest it rejects and keeps its\n"
     "old assignment; stopped later, it may hold the new one, unconfirmed.\n"
     "\n"
     "Exit status:\n"
     "  0  all confirmed           1  not all confirmed\n"
     "  2  bad usage or an unreadable file\n"
     "  3  no device or no access\n"
     "  4  a device did not answer its programming channel; nothing written\n"
     "  5  another program is writing to the foot switches; nothing written\n"
     "  6  the results could not be written out\n"
     "  128+n  ended by signal n (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP)\n"},
    {Text::UsageCheck,
     "Aufruf: zelvo-cli [--json] check [--count N] [--timeout S]\n"
     "\n"
     "Zeigt, was jedes gedrückte Pedal sendet, bis Strg+C, bis N Pedaldrücke gezeigt sind oder\n"
     "S Sekunden vergangen sind (N und S als Dezimalzahlen, S höchstens 1000000000), mit dem\n"
     "Pedal, wenn die zuletzt bestätigte Belegung des Geräts die Kombination enthält\n"
     "(\"F6    #1 linker Tisch (Seriennummer 4711), Pedal 2\"). Mit --json eine Zeile JSON je\n"
     "Pedaldruck (JSON Lines).\n"
     "\n"
     "Rückgabewert:\n"
     "  0  N Drücke gezeigt, oder S Sekunden ohne --count vergangen\n"
     "  1  die Zeit lief vor dem N-ten Druck ab\n"
     "  2  falscher Aufruf         3  kein Gerät oder kein Zugriff\n"
     "  6  Ergebnisse ließen sich nicht ausgeben\n"
     "  128+n  durch Signal n beendet (130 Strg+C, 143 SIGTERM, 129 SIGHUP)\n",
     "Usage: zelvo-cli [--json] check [--count N] [--timeout S]\n"
     "\n"
     "Shows what each pressed pedal sends, until Ctrl+C, until N presses were shown or S\n"
     "seconds have passed (N and S as decimal numbers, S at most 1000000000), with the pedal\n"
     "when the setup last verified on the device holds the combination\n"
     "(\"F6    #1 left desk (serial 4711), pedal 2\"). With --json one line of JSON per press\n"
     "(JSON Lines).\n"
     "\n"
     "Exit status:\n"
     "  0  N presses shown, or S seconds passed without --count\n"
     "  1  the time ran out before the Nth press\n"
     "  2  bad usage               3  no device or no access\n"
     "  6  the results could not be written out\n"
     "  128+n  ended by signal n (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP)\n"},
    {Text::UsageKeys,
     "Aufruf: zelvo-cli [--json] keys\n"
     "\n"
     "Jede Taste, die ein Fußschalter senden kann: ihre Usage-Nummer und ihr Name, wie das Fenster\n"
     "ihn auf diesem Rechner zeigt.\n",
     "Usage: zelvo-cli [--json] keys\n"
     "\n"
     "Every key a foot switch can send: its usage number and its name as the window shows it on\n"
     "this computer.\n"},
    {Text::UsageReport,
     "Aufruf: zelvo-cli [--json] report\n"
     "\n"
     "Diagnoseinformationen für den Support, wie sie das Hilfe-Menü des Fensters kopiert: Version,\n"
     "System, Geräte mit ihrer Einstufung, Pfaden und Lampenbericht, der Zugriff. Immer auf Englisch;\n"
     "enthält nichts, was anderswo getippt wurde.\n",
     "Usage: zelvo-cli [--json] report\n"
     "\n"
     "Diagnostic information for support, as the window's Help menu copies it: version, system,\n"
     "devices with their classification, paths and lamp report, the access state. Always in\n"
     "English; it holds nothing typed elsewhere.\n"},
    {Text::FromWithKeys,
     "\"--from\" nimmt die ganze Belegung aus der Datei; --press, --release und --repeat entfallen dann.",
     "\"--from\" takes the whole assignment from the file; leave out --press, --release and --repeat."},
    {Text::HelpHint, "Mehr dazu: zelvo-cli --help", "For more, see: zelvo-cli --help"},
    {Text::MissingCommand, "Es fehlt der Befehl: list, program, check, keys, report, name oder selftest.",
     "A command is missing: list, program, check, keys, report, name or selftest."},
    {Text::UnknownCommand, "Unbekannter Befehl \"%s\".", "Unknown command \"%s\"."},
    {Text::UnknownOption, "Unbekannte Option \"%s\".", "Unknown option \"%s\"."},
    {Text::UnexpectedArgument, "Unerwartetes Argument \"%s\".", "Unexpected argument \"%s\"."},
    {Text::MissingValue, "Zu \"%s\" fehlt der Wert.", "\"%s\" needs a value."},
    {Text::SwitchTakesNoValue, "\"%s\" ist ein Schalter und nimmt keinen Wert.",
     "\"%s\" is a switch and takes no value."},
    {Text::RepeatedOption, "\"%s\" steht mehrmals da; es gilt nur einmal.",
     "\"%s\" is given more than once; it counts once only."},
    {Text::MissingPress, "\"program\" braucht --press TASTE (oder --release TASTE).",
     "\"program\" needs --press KEY (or --release KEY)."},
    {Text::BadLanguage, "Sprache \"%s\" gibt es nicht: de oder en.", "There is no language \"%s\": de or en."},
    {Text::BadNumber, "\"%s\" braucht eine positive Zahl, nicht \"%s\".",
     "\"%s\" needs a positive number, not \"%s\"."},
    {Text::OptionNotForCommand, "\"%s\" gehört zu \"%s\" und steht danach.",
     "\"%s\" belongs to \"%s\" and stands after it."},
    {Text::KeyEmpty, "In \"%s\" fehlt eine Taste zwischen den \"+\".", "\"%s\" lacks a key between its \"+\"."},
    {Text::KeyUnknown, "Unbekannte Taste \"%s\".", "Unknown key \"%s\"."},
    {Text::KeyDidYouMean, "Am nächsten kommen: %s", "Closest valid names: %s"},
    {Text::KeyNoKey, "\"%s\" nennt nur Modifier, keine Taste.", "\"%s\" names modifiers only, no key."},
    {Text::KeyTwoKeys, "\"%s\" ist eine zweite Taste; eine Kombination hat genau eine.",
     "\"%s\" is a second key; a combination has exactly one."},
    {Text::KeyNotAssignable, "\"%s\" lässt sich einem Fußschalter nicht zuweisen.",
     "\"%s\" cannot be assigned to a foot switch."},
    {Text::KeyRepeatedModifier, "Der Modifier \"%s\" steht zweimal in der Kombination.",
     "The modifier \"%s\" is named twice in the combination."},
    {Text::CheckingChannel, "Programmierkanal wird geprüft ...", "checking the programming channel ..."},
    {Text::NoAnswerTryingAgain, "keine Antwort, erneuter Versuch ...", "no answer, trying again ..."},
    {Text::LampsChangedTryingAgain, "Lampen wurden dazwischen verändert, erneuter Versuch ...",
     "lamps changed meanwhile, trying again ..."},
    {Text::NotAnsweringHelpCli,
     "Die Geräte, die nicht antworten, antworten nicht auf dem Programmierkanal; nichts wurde geschrieben. Zieh "
     "sie einmal kurz ab und steck sie wieder an, dann rufe den Befehl erneut auf. Als Fußschalter funktionieren "
     "sie normal weiter, nur das Programmieren braucht die frische Verbindung.",
     "The devices that are not answering do not answer on the programming channel; nothing was written. Unplug "
     "them briefly and plug them back in, then run the command again. They keep working as foot switches, only "
     "programming needs the fresh connection."},
    {Text::ReasonCurrentGeneration, "Fußschalter der aktuellen Generation: lässt sich programmieren",
     "a foot switch of the current generation: it can be programmed"},
    {Text::ReasonSerialNotCurrent,
     "Produkt 0x0041, aber die Seriennummer ist nicht die eines aktuellen Fußschalters: wird nicht beschrieben",
     "product 0x0041, but its serial number is not that of a current foot switch: it is not written"},
    {Text::ReasonMadeBefore2014, "ein älterer Fußschalter, vor 2014 gebaut: dieses Programm beschreibt ihn nicht",
     "an older foot switch, made before 2014: this program does not write it"},
    {Text::ReasonUnknownDevice, "kein bekannter zelvo Fußschalter: wird nicht beschrieben",
     "not a known zelvo foot switch: it is not written"},
    {Text::DeviceFacts, "Produkt %s, Firmware %s, Seriennummer %s", "product %s, firmware %s, serial %s"},
    {Text::FactUnknown, "unbekannt", "unknown"},
    {Text::FactNone, "keine", "none"},
    {Text::NoDevices, "Keine zelvo Fußschalter angeschlossen.", "No zelvo foot switch is connected."},
    {Text::NoProgrammableDevices, "Kein angeschlossenes Gerät lässt sich programmieren.",
     "None of the connected devices can be programmed."},
    {Text::NoAccess, "Kein Zugriff auf die Fußschalter: %s", "No access to the foot switches: %s"},
    {Text::Programmable, "programmierbar", "programmable"},
    {Text::NotWritten, "nicht geschrieben", "not written"},
    {Text::Interrupted, "abgebrochen, alte Belegung bleibt", "interrupted, old assignment kept"},
    {Text::InterruptedUnconfirmed, "abgebrochen, hält vielleicht die neue Belegung, unbestätigt",
     "interrupted, may hold the new assignment, unconfirmed"},
    {Text::HeldElsewhere, "ein anderes Programm hält diesen Fußschalter für sich",
     "another program has this foot switch to itself"},
    {Text::InterruptedMayHoldWrong,
     "abgebrochen, hält vielleicht eine falsche Belegung (ein anderes Programm änderte seine Lampen)",
     "interrupted, may hold a wrong assignment (another program changed its lamps)"},
    {Text::CheckStarted, "Drücke ein Pedal, um seine Belegung zu sehen; Strg+C beendet.",
     "Press a pedal to see what it sends; Ctrl+C ends."},
    {Text::CheckTimedOut, "Die Zeit ist um: %d von %d Pedaldrücken.", "Time is up: %d of %d presses."},
    {Text::ListenFailed, "Die Pedale lassen sich nicht abhören: %s", "Cannot listen to the pedals: %s"},
    {Text::DeviceSerial, "Seriennummer", "serial"},
    {Text::Busy,
     "Ein anderes Programm (zelvo Konfigurator oder zelvo-cli) programmiert gerade Fußschalter; nichts "
     "geschrieben. Versuche es danach erneut oder gib --wait an.",
     "Another program (zelvo Configurator or zelvo-cli) is programming foot switches right now; nothing was "
     "written. Try again when it has finished, or add --wait."},
    {Text::WaitingForWriter,
     "Ein anderes Programm programmiert gerade Fußschalter; warte, bis es fertig ist ...",
     "Another program is programming foot switches; waiting for it to finish ..."},
    {Text::LockUnavailable,
     "Warnung: ob ein anderes Programm gleichzeitig schreibt, lässt sich nicht prüfen: %s",
     "Warning: cannot make sure that no other program writes at the same time: %s"},
    {Text::OutputFailed, "Die Ergebnisse ließen sich nicht ausgeben.", "The results could not be written out."},
    {Text::UsageSelfTest,
     "Aufruf: zelvo-cli [--json] selftest [--device SERIENNUMMER]... [--keyboard]\n"
     "\n"
     "Schaltet die Rollen-Lampe über den Lampenkanal dieses Programms um, liest sie zurück und stellt\n"
     "sie wieder her: an jedem angeschlossenen Fußschalter, an den mit --device genannten, oder mit\n"
     "--keyboard an jeder anderen angeschlossenen Tastatur, wenn kein Fußschalter da ist. Zeigt, ob\n"
     "sich die Lampen je Gerät setzen lassen, ob die Lampen einer anderen Tastatur mitschalteten, und\n"
     "die Fehlercodes des Systems. Diese Ausgabe (oder die mit --json) hilft dem Support.\n"
     "\n"
     "  --device SERIENNUMMER    nur dieser Fußschalter (mehrfach möglich)\n"
     "  --keyboard               die anderen Tastaturen, wenn kein Fußschalter angeschlossen ist\n"
     "\n"
     "Rückgabewert: 0 ohne Befund, 1 bei einem Befund, 3 ohne Gerät, 5 wenn ein anderes Programm\n"
     "gerade schreibt.\n",
     "Usage: zelvo-cli [--json] selftest [--device SERIAL]... [--keyboard]\n"
     "\n"
     "Toggles Scroll Lock through this program's own lamp channel, reads it back and puts it back:\n"
     "on every attached foot switch, on those named with --device, or with --keyboard on every other\n"
     "attached keyboard when no foot switch is there. Shows whether lamps can be set per device,\n"
     "whether another keyboard's lamps changed with it, and the system's error codes. This output\n"
     "(or the one of --json) is what support needs.\n"
     "\n"
     "  --device SERIAL          only this foot switch (may be given more than once)\n"
     "  --keyboard               the other keyboards, when no foot switch is attached\n"
     "\n"
     "Exit status: 0 nothing found wrong, 1 something was, 3 no device, 5 another program is\n"
     "writing.\n"},
    {Text::SelfTestKeyboardOrDevice, "--keyboard und --device schließen einander aus.",
     "--keyboard and --device exclude each other."},
    {Text::SelfTestNoFootSwitch,
     "Kein Fußschalter angeschlossen. Den Lampenkanal an einer anderen Tastatur prüft: zelvo-cli selftest --keyboard",
     "No foot switch is attached. To test the lamp channel on another keyboard: zelvo-cli selftest --keyboard"},
    {Text::SelfTestNoKeyboard, "Keine Tastatur gefunden, deren Lampen dieses Programm erreicht.",
     "No keyboard found whose lamps this program reaches."},
    {Text::SelfTestNotOffered, "Dieses System bietet keinen Lampentest.", "This system offers no lamp test."},
    {Text::SelfTestHeading, "Lampentest an %s", "Lamp test on %s"},
    {Text::SelfTestLampsBefore, "  Lampen vorher: %s", "  Lamps before: %s"},
    {Text::SelfTestLampsUnreadable, "ließen sich nicht lesen", "could not be read"},
    {Text::SelfTestLampOn, "%s an", "%s on"},
    {Text::SelfTestLampOff, "%s aus", "%s off"},
    {Text::SelfTestNumLock, "Num", "Num Lock"},
    {Text::SelfTestCapsLock, "Feststelltaste", "Caps Lock"},
    {Text::SelfTestScrollLock, "Rollen", "Scroll Lock"},
    {Text::SelfTestToggle, "  Rollen über den Lampenkanal dieses Programms umgeschaltet: %s",
     "  Scroll Lock toggled through this program's lamp channel: %s"},
    {Text::SelfTestToggleReadBack, "angenommen und so zurückgelesen", "accepted and read back as set"},
    {Text::SelfTestToggleNotReadBack, "angenommen, aber unverändert zurückgelesen",
     "accepted, but read back unchanged"},
    {Text::SelfTestToggleUnreadable, "angenommen; zurücklesen lässt es sich hier nicht",
     "accepted; it cannot be read back here"},
    {Text::SelfTestToggleRefused, "abgelehnt", "refused"},
    {Text::SelfTestPutBack, "  Lampen wieder wie vorher: %s", "  Lamps put back as they were: %s"},
    {Text::SelfTestOthers, "  Andere Tastaturen beobachtet: %s, mit umgeschaltet: %s",
     "  Other keyboards watched: %s, changed with it: %s"},
    {Text::SelfTestErrorCodes, "  Fehlercodes des Systems: %s", "  The system's error codes: %s"},
    {Text::SelfTestPerDevice, "  Lampen lassen sich je Gerät setzen: %s", "  Lamps can be set per device: %s"},
    {Text::SelfTestYes, "ja", "yes"},
    {Text::SelfTestNo, "nein", "no"},
    {Text::SelfTestCannotTell, "nicht festzustellen (die Lampen lassen sich hier nicht zurücklesen)",
     "cannot tell (the lamps cannot be read back here)"},
    {Text::SelfTestNone, "keine", "none"},
    {Text::SelfTestSendIn, "Bitte diese Ausgabe an den Support schicken (siehe README).",
     "Please send this output to support (see the README)."},
    {Text::UsageName,
     "Aufruf: zelvo-cli [--json] name SERIENNUMMER TEXT\n"
     "\n"
     "Gibt dem Gerät mit dieser Seriennummer einen Namen (\"linker Tisch\"), den list, program und check\n"
     "statt des Produkts zeigen; das Gerät muss dazu nicht angeschlossen sein. Ein leerer TEXT (\"\")\n"
     "entfernt den Namen. Der Name wird mit der Pedalzahl und der zuletzt bestätigten Belegung gemerkt.\n"
     "Rückgabewert: 0, 2 bei falschem Aufruf, 6 wenn er sich nicht speichern ließ.\n",
     "Usage: zelvo-cli [--json] name SERIAL TEXT\n"
     "\n"
     "Gives the device with this serial number a name (\"left desk\") that list, program and check show\n"
     "instead of its product; the device need not be attached. An empty TEXT (\"\") removes the name. The\n"
     "name is remembered with the pedal count and the setup last verified.\n"
     "Exit status: 0, 2 for bad usage, 6 when it could not be saved.\n"},
    {Text::NameNeedsSerialAndText, "\"name\" braucht eine Seriennummer und einen Text.",
     "\"name\" needs a serial number and a text."},
    {Text::BadPedalCount, "\"--pedals\" braucht 1, 2, 3 oder 8, nicht \"%s\".",
     "\"--pedals\" takes 1, 2, 3 or 8, not \"%s\"."},
    {Text::BadPedalNumber, "\"--pedal\" braucht eine Pedalnummer von 1 bis 8, nicht \"%s\".",
     "\"--pedal\" takes a pedal number from 1 to 8, not \"%s\"."},
    {Text::PedalWithoutKey, "Für Pedal %s fehlt --press TASTE (oder --release TASTE).",
     "Pedal %s has no --press KEY (or --release KEY)."},
    {Text::PedalBeyondCount, "Pedal %s gibt es bei --pedals %s nicht.", "There is no pedal %s with --pedals %s."},
    {Text::PedalBeyondDevice,
     "%s hat %s; Pedal %s gibt es dort nicht. Mit --pedals lässt sich seine Pedalzahl ändern.",
     "%s has %s; there is no pedal %s. --pedals changes its pedal count."},
    {Text::UnknownPedalsGetNoKey,
     "Achtung: %s hat %s; was Pedal %s sendet, ist diesem Programm nicht bekannt, und dieser Lauf schreibt dort "
     "keine Taste hinein.",
     "Warning: %s has %s; what pedal %s sends is not known to this program, and this run writes no key into it."},
    {Text::DeviceNotAttached, "Kein programmierbares Gerät mit der Seriennummer %s ist angeschlossen; nichts wurde "
                              "geschrieben.",
     "No programmable device with the serial number %s is attached; nothing was written."},
    {Text::FileNamesNoAttachedDevice, "Die Datei gibt keinem angeschlossenen Gerät eine Belegung; nichts wurde "
                                      "geschrieben.",
     "The file gives no attached device a setup; nothing was written."},
    {Text::NowhereToRemember, "Hier gibt es keinen Ort, an dem sich dieses Programm Geräte merken kann.",
     "There is no place here where this program can remember devices."},
    {Text::NameGiven, "Das Gerät %s heißt jetzt \"%s\".", "The device %s is now called \"%s\"."},
    {Text::NameRemoved, "Das Gerät %s hat jetzt keinen Namen mehr.", "The device %s has no name any more."},
    {Text::DemoTitle, "Nachgebildete Geräte", "Simulated devices"},
    {Text::DemoHint,
     "Halte eine Pedaltaste gedrückt, um das Pedal zu treten;\ndas Prüffeld des Konfigurators zeigt, was es sendet.",
     "Hold a pedal button to press that pedal;\nthe configurator's Check area shows what it sends."},
    {Text::DemoPedal, "Pedal", "Pedal"},
    {Text::DemoPedalName, "Pedal %d", "Pedal %d"},
    {Text::DemoUnplug, "Abziehen", "Unplug"},
    {Text::DemoPlugIn, "Anstecken", "Plug in"},
    {Text::DemoNoSerial, "keine Seriennummer", "no serial"},
    {Text::DemoSerial, "Seriennummer %s", "serial %s"},
    {Text::DemoFaultNone, "antwortet normal", "answers normally"},
    {Text::DemoFaultNoAck, "antwortet nicht mehr", "stops answering"},
    {Text::DemoFaultWrong, "antwortet falsch", "answers with a wrong letter"},
    {Text::DemoFaultSilent, "Programmierkanal stumm", "programming channel silent"},
    {Text::DemoFirmware, "Die Firmware dieses Geräts", "The firmware this device runs"},
    {Text::DemoFirmwareHeldStart, "misst Lampenzeiten", "times each lamp state"},
    {Text::DemoFirmwareEveryReport, "liest jede Meldung", "reads every report"},
    {Text::DemoFirmwareEveryReportTimeout, "jede Meldung, mit Frist", "reads reports, times out"},
    {Text::DemoFirmwareSampled, "schaut alle 25 ms", "looks every 25 ms"},
    {Text::DemoFirmwareSampledNeverResync, "alle 10 ms, kein Neustart", "every 10 ms, no restart"},
    {Text::DemoFirmwareSampledSlowNeverResync, "alle 20 ms, kein Neustart", "every 20 ms, no restart"},
    {Text::DemoFirmwareSerialDigitsOnly, "prüft nur Seriennummer", "checks serial digits only"},
};

} // namespace

// Returns a pointer to a string literal, so the result stays valid for the whole run, must not be
// freed or written to, and costs no allocation. Placeholders are still in it:
// text(Text::PedalNumber, Language::English) gives "pedal %d", and passing that to fill() with the
// value "2" makes it "pedal 2". A text shown without that second step would display the "%d"
// itself. The caller can pass the result straight to fill(), where it becomes a temporary
// std::string that lives until the call is done.
const char* text(Text id, Language language) {
    // A plain search from the top, so the cost of a lookup grows with the position of the row:
    // WindowTitle is found at once, the simulated devices' texts near the end only after nearly
    // the whole table. That is little work for a label or a message. Using the id as an index
    // instead would be quicker, but would make the row order matter and let one missing or
    // misplaced row shift every text after it. The reference avoids copying each row.
    for (const TextRow& row : kTexts) {
        // The ids are compared, never the wording, so two rows may hold the same words without
        // getting in each other's way. "Pedale" stands under both PedalCountLabel and
        // PedalsColumn, for example, and either can be reworded without touching the other.
        // Merging such rows would tie together two places on the screen that now change
        // independently.
        if (row.id == id) {
            // The choice is between German and everything else, so a third language added to the
            // enum would silently appear in English until this line and TextRow both learn about
            // it. The text is returned exactly as the table has it, including control characters:
            // the line breaks of the usage texts, and the tab that separates "Open assignment…"
            // from "Ctrl+O" in the menu entries. Whoever shows a text in another place than it was
            // written for has to deal with those.
            return language == Language::German ? row.german : row.english;
        }
    }
    // Reached only for an id that has no row. The empty string keeps the promise that the result
    // is never null, so callers can build a std::string from it or pass it on without a check. The
    // price is that a forgotten row raises no error: the label or message is simply blank, and
    // fill() on it gives an empty string whatever the values are. An unexpectedly blank text is
    // therefore a reason to look for the id in kTexts first.
    return "";
}

// Replaces placeholders from left to right with the values in their order. The values are strings
// already, so the caller formats numbers beforehand, and "%s" and "%d" behave alike here: the
// letter only tells a reader of the table what is meant. Too few or too many values are no error.
// With "%d of %d devices programmed." the values "2" and "3" give "2 of 3 devices programmed.",
// the value "2" alone gives "2 of %d devices programmed.", and a third value would be dropped
// without notice.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
    // Built up separately while the pattern stays as it is. Replacing inside one string would mean
    // searching text that already contains inserted values, and a file name such as "50%s.txt"
    // would then have its own "%s" taken for a placeholder. Here only the pattern is scanned, so
    // whatever a value contains arrives in the result unchanged.
    std::string out;
    // Points at the next value not yet used and moves on only when one is inserted, which is what
    // ties the first placeholder to the first value, the second to the second and so on. A value
    // that has to appear twice in a text must therefore be passed twice. With an empty list it
    // equals the end from the start, and the pattern comes back as it was.
    auto value = values.begin();
    // Walks over bytes, not characters, which still works for the umlauts, dashes and quotes of
    // the UTF-8 texts: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so none of
    // them can look like '%', 's' or 'd'. Such characters are copied byte by byte and come out
    // whole. An empty pattern, such as the one text() gives for an id without a row, skips the
    // loop.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only a '%' directly followed by 's' or 'd' counts. A width as in "%5d" is not understood
        // and would stay in the text. The length test comes before the look at the following
        // character, so a '%' at the very end is ordinary text. ProgressPercent depends on that:
        // "%d%" with "40" becomes "40%", and the German "%d %" becomes "40 %". There is no escape
        // by doubling as in printf: "%%" stays two percent signs, and in "%%d" the second one
        // still starts a placeholder.
        const bool placeholder =
            pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
        // Both conditions are needed: the end must be ruled out before the iterator is read,
        // because a pattern may have more placeholders than there are values. A placeholder left
        // over then goes the ordinary way through the other branch, first its '%' and in the next
        // round its letter, and so stays readable in the result. A visible "%s" in a message thus
        // means that the caller passed too few values.
        if (placeholder && value != values.end()) {
            // Appends the current value and moves on to the next in one step: the postfix
            // increment yields the old position, and that is what gets read. The value may be
            // empty; it still uses up its placeholder, so the ones after it keep their own values.
            // An empty value for the second place of "%s has %s; there is no pedal %s." leaves a
            // gap there and does not pull the pedal number forward.
            out += *value++;
            // Steps over the letter of the placeholder; the loop's own increment only gets past
            // the '%'. Without this, "%d devices connected" with the value "3" would become "3d
            // devices connected". It cannot run past the end, because a placeholder is recognised
            // only when its letter lies inside the pattern.
            ++i;
        } else {
            // Takes one byte at a time and leaves the position alone, so the character after a
            // lone '%' is examined in its own right in the next round. That matters when it is
            // another '%' that does begin a placeholder.
            out += pattern[i];
        }
    }
    // Values that were not used are not reported, so a caller cannot tell from the result that the
    // table's text has fewer placeholders than it passed values. When a placeholder is removed
    // from a text in kTexts, the calls that fill it have to be adjusted along with it, or the
    // remaining values move to the wrong places: dropping the first "%s" of "%s has %s" would put
    // the device's name where its pedal count belongs.
    return out;
}
// The override string is asked first, and the numeric id counts only when that string is null or
// empty. The two are never combined: an override of "en" gives English on a German system, and
// "de" gives German on an English one. There is no failure result, since each input ends in one of
// the two languages. A caller that wants to refuse an unknown language has to check the string
// itself before calling, because "fr" is quietly answered with English here.
Language chooseLanguage(const char* zelvoLanguage, std::uint16_t uiLanguageId) {
    // The null test has to stand first, as the second half reads through the pointer. Null is what
    // getenv returns for a variable that is not set, so such a result can be passed in directly.
    // An empty string is treated the same as none: a variable that is set to nothing does not
    // force English but leaves the decision to the system's id.
    if (zelvoLanguage != nullptr && zelvoLanguage[0] != '\0') {
        // Only the first two characters count, and only in lower case. "de", "de_DE.UTF-8" and
        // "deutsch" all give German, while "DE", "german" and "en" give English. Reading the
        // second character is allowed for a string of length one: the first is known not to be the
        // terminator, so the second is at worst the terminator itself, and "d" ends up as English.
        // Once this line is reached the system's id no longer matters, even if the string names a
        // language that is not offered.
        return (zelvoLanguage[0] == 'd' && zelvoLanguage[1] == 'e') ? Language::German : Language::English;
    }
    // Windows language ids hold the language in the low ten bits and the regional variant in the
    // six above them. The mask removes the variant, so all forms of German match: 0x0407 for
    // Germany and 0x0C07 for Austria both leave 0x07. US English, 0x0409, leaves 0x09 and gives
    // English, as does an id of 0, so a caller without a usable id can pass 0. Comparing the whole
    // id with 0x0407 instead would show English to Austrian and Swiss users.
    return (uiLanguageId & 0x3FFu) == 0x07u ? Language::German : Language::English;
}

} // namespace zelvo
