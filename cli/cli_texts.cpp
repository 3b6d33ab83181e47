#include "cli_texts.h"

#include <array>

namespace zelvo {
namespace {

struct CliTextEntry {
    CliText id;
    const char* german;
    const char* english;
};

const std::array<CliTextEntry, 23> kCliTexts{{
    {CliText::Usage,
     "Aufruf: zelvo-cli [Optionen] BEFEHL\n"
     "\n"
     "Befehle:\n"
     "  list                              angeschlossene Geräte mit Einstufung und Grund\n"
     "  program --press TASTE [--release TASTE] [--repeat]\n"
     "                                    alle programmierbaren Geräte belegen und jedes prüfen\n"
     "  program --from DATEI              die in DATEI gespeicherte Belegung programmieren\n"
     "  check                             zeigt, was ein gedrücktes Pedal sendet (Strg+C beendet)\n"
     "  report                            Diagnoseinformationen für den Support\n"
     "\n"
     "Optionen:\n"
     "  --json                            maschinenlesbare Ausgabe\n"
     "  --language de|en                  Sprache der Ausgabe (sonst ZELVO_LANGUAGE oder die des Systems)\n"
     "  --simulated                       mit nachgebildeten Fußschaltern statt echter Geräte\n"
     "  --help, --version\n"
     "\n"
     "Tasten wie im Fenster, in beiden Sprachen, ohne Rücksicht auf Groß- und Kleinschreibung:\n"
     "  \"Strg+B\", \"Ctrl+Shift+F5\", \"Strg+Umschalt+F5\", \"AltGr+q\", \"0x3E\"\n"
     "\n"
     "Rückgabewert: 0 alle bestätigt, 1 nicht alle bestätigt, 2 falscher Aufruf,\n"
     "3 kein Gerät oder kein Zugriff.\n",
     "Usage: zelvo-cli [options] COMMAND\n"
     "\n"
     "Commands:\n"
     "  list                              attached devices with their classification and its reason\n"
     "  program --press KEY [--release KEY] [--repeat]\n"
     "                                    program every programmable device and verify each one\n"
     "  program --from FILE               program the assignment saved in FILE\n"
     "  check                             show what a pressed pedal sends (Ctrl+C ends)\n"
     "  report                            diagnostic information for support\n"
     "\n"
     "Options:\n"
     "  --json                            machine-readable output\n"
     "  --language de|en                  language of the output (else ZELVO_LANGUAGE or the system's)\n"
     "  --simulated                       emulated foot switches instead of real devices\n"
     "  --help, --version\n"
     "\n"
     "Keys as the window shows them, in either language, without regard to case:\n"
     "  \"Ctrl+B\", \"Ctrl+Shift+F5\", \"Strg+Umschalt+F5\", \"AltGr+q\", \"0x3E\"\n"
     "\n"
     "Exit status: 0 all confirmed, 1 not all confirmed, 2 bad usage, 3 no device or no access.\n"},
    {CliText::UnknownCommand, "Unbekannter Befehl \"%s\".", "Unknown command \"%s\"."},
    {CliText::UnknownOption, "Unbekannte Option \"%s\".", "Unknown option \"%s\"."},
    {CliText::MissingValue, "Zu \"%s\" fehlt der Wert.", "\"%s\" needs a value."},
    {CliText::MissingPress, "\"program\" braucht --press TASTE (oder --release TASTE).",
     "\"program\" needs --press KEY (or --release KEY)."},
    {CliText::BadLanguage, "Sprache \"%s\" gibt es nicht: de oder en.", "There is no language \"%s\": de or en."},
    {CliText::OptionNotForCommand, "\"%s\" gilt nur für \"program\".", "\"%s\" belongs to \"program\" only."},
    {CliText::KeyEmpty, "In \"%s\" fehlt eine Taste zwischen den \"+\".", "\"%s\" lacks a key between its \"+\"."},
    {CliText::KeyUnknown, "Unbekannte Taste \"%s\".", "Unknown key \"%s\"."},
    {CliText::KeyDidYouMean, "Am nächsten kommen: %s", "Closest valid names: %s"},
    {CliText::KeyNoKey, "\"%s\" nennt nur Modifier, keine Taste.", "\"%s\" names modifiers only, no key."},
    {CliText::KeyTwoKeys, "\"%s\" ist eine zweite Taste; eine Kombination hat genau eine.",
     "\"%s\" is a second key; a combination has exactly one."},
    {CliText::KeyNotAssignable, "\"%s\" lässt sich einem Fußschalter nicht zuweisen.",
     "\"%s\" cannot be assigned to a foot switch."},
    {CliText::NoDevices, "Keine zelvo Fußschalter angeschlossen.", "No zelvo foot switch is connected."},
    {CliText::NoProgrammableDevices, "Kein angeschlossenes Gerät lässt sich programmieren.",
     "None of the connected devices can be programmed."},
    {CliText::NoAccess, "Kein Zugriff auf die Fußschalter: %s", "No access to the foot switches: %s"},
    {CliText::Programmable, "programmierbar", "programmable"},
    {CliText::NotWritten, "nicht geschrieben", "not written"},
    {CliText::Interrupted, "abgebrochen", "interrupted"},
    {CliText::CheckStarted, "Drücke ein Pedal, um seine Belegung zu sehen; Strg+C beendet.",
     "Press a pedal to see what it sends; Ctrl+C ends."},
    {CliText::ListenFailed, "Die Pedale lassen sich nicht abhören: %s", "Cannot listen to the pedals: %s"},
    {CliText::DeviceSerial, "Seriennummer", "serial"},
    {CliText::FromWithKeys,
     "\"--from\" nimmt die ganze Belegung aus der Datei; --press, --release und --repeat entfallen dann.",
     "\"--from\" takes the whole assignment from the file; leave out --press, --release and --repeat."},
}};

} // namespace

const char* cliText(CliText id, Language language) {
    for (const CliTextEntry& entry : kCliTexts) {
        if (entry.id == id) {
            return language == Language::German ? entry.german : entry.english;
        }
    }
    return "";
}

} // namespace zelvo
