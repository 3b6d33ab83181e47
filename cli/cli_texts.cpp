/*
 * Holds the command line's own wording in German and English and turns it into finished messages.
 * A caller picks a text by identifier and language with cliText and, where the text has
 * placeholders, passes it through fill together with the values as strings. The table is constant
 * and neither function keeps state, so calls need no order or setup. The multi-line help texts end
 * with a newline of their own, the single-line messages do not, so whoever prints a message adds
 * the line end.
 */
#include "cli_texts.h"

#include <array>

namespace zelvo {
namespace {

// One row of the table, tying both wordings to one identifier so that they are edited side by
// side. Both pointers must be set, because cliText hands them out without a check.
struct CliTextEntry {
    // The search key. It must be unique among the rows: the lookup stops at the first match, so a
    // second row with the same identifier would never be reached.
    CliText id;
    // Points to a string literal, which lives as long as the program, so nobody frees it. The
    // literals have no u8 prefix: their umlauts are UTF-8 bytes only if the compiler's execution
    // character set is UTF-8, which the console setup on Windows counts on when it selects the
    // UTF-8 code page.
    const char* german;
    // Must have as many placeholders as the German text and name the values in the same order,
    // because fill assigns them by position. In BadNumber, for example, the option comes first and
    // the rejected value second in both languages; swapping them in one translation would swap
    // them in its message.
    const char* english;
};

// The size is written out and must follow the number of rows. One row too many does not compile;
// one too few leaves a zeroed row at the end, with null texts and the identifier of value 0,
// Usage. Usage also stands first, so its real row is found before such a leftover. A new text
// needs an enumerator in CliText, a row here and a size raised by one. Now 40 enumerators meet 40
// rows, one for each.
const std::array<CliTextEntry, 40> kCliTexts{{
    {CliText::Usage,
     "Aufruf: zelvo-cli [Optionen] BEFEHL [Befehlsoptionen]\n"
     "\n"
     "Befehle:\n"
     "  list                     angeschlossene Geräte mit Einstufung und Grund\n"
     "  program --press TASTE [--release TASTE] [--repeat] [--wait]\n"
     "                           alle programmierbaren Geräte belegen und jedes prüfen\n"
     "  program --from DATEI [--wait]\n"
     "                           die in DATEI gespeicherte Belegung programmieren\n"
     "  check [--count N] [--timeout S]\n"
     "                           zeigt, was ein gedrücktes Pedal sendet\n"
     "  keys                     die Tastennamen dieses Rechners mit ihrer Usage-Nummer\n"
     "  report                   Diagnoseinformationen für den Support\n"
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
     "  check [--count N] [--timeout S]\n"
     "                           show what a pressed pedal sends\n"
     "  keys                     this computer's key names with their usage numbers\n"
     "  report                   diagnostic information for support\n"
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
    {CliText::UsageList,
     "Aufruf: zelvo-cli [--json] list\n"
     "\n"
     "Zeigt jedes angeschlossene Gerät mit seiner Einstufung und deren Gründen.\n"
     "Rückgabewert: 0, oder 3 wenn kein Gerät angeschlossen ist oder der Zugriff fehlt.\n",
     "Usage: zelvo-cli [--json] list\n"
     "\n"
     "Shows every attached device with its classification and the reasons for it.\n"
     "Exit status: 0, or 3 when no device is attached or access is missing.\n"},
    {CliText::UsageProgram,
     "Aufruf: zelvo-cli [--json] program --press TASTE [--release TASTE] [--repeat] [--wait]\n"
     "\n"
     "Schreibt die Belegung in jedes programmierbare Gerät, in alle zugleich, und prüft jedes an\n"
     "seinem Bestätigungsbuchstaben. Antwortet ein Gerät nicht auf dem Programmierkanal, wird\n"
     "nichts geschrieben.\n"
     "\n"
     "  --press TASTE            was das Pedal beim Drücken sendet\n"
     "  --release TASTE          was es beim Loslassen sendet\n"
     "  --repeat                 Zeichenwiederholung, solange das Pedal gehalten wird\n"
     "  --from DATEI             die Belegung aus einer im Fenster gespeicherten Datei\n"
     "                           (statt --press, --release und --repeat)\n"
     "  --wait                   wartet, bis ein anderes schreibendes Programm fertig ist,\n"
     "                           statt abzulehnen\n"
     "\n"
     "Strg+C hält den Lauf an, lässt aber eine begonnene Lampenfolge zu Ende laufen (bis zu 9 s),\n"
     "damit kein Gerät mitten in einem Rahmen stehen bleibt. In ihren ersten 2 s abgebrochen,\n"
     "erhält das Gerät einen Rest, den es verwirft, und behält seine alte Belegung; später\n"
     "abgebrochen, kann es die neue unbestätigt halten. Rückgabewerte: siehe zelvo-cli --help.\n",
     "Usage: zelvo-cli [--json] program --press KEY [--release KEY] [--repeat] [--wait]\n"
     "\n"
     "Writes the assignment into every programmable device, all at the same time, and verifies\n"
     "each one by its acknowledgement letter. If a device does not answer its programming\n"
     "channel, nothing is written.\n"
     "\n"
     "  --press KEY              what the pedal sends when pressed\n"
     "  --release KEY            what it sends when released\n"
     "  --repeat                 repeat the key while the pedal is held\n"
     "  --from FILE              the assignment from a file the window saved (instead of\n"
     "                           --press, --release and --repeat)\n"
     "  --wait                   wait for another program that is writing to finish instead\n"
     "                           of refusing\n"
     "\n"
     "Ctrl+C stops the run but lets a lamp sequence in progress play to its end (up to 9 s),\n"
     "so that no device is left in the middle of a frame. Stopped within its first 2 s, the\n"
     "device gets a rest it rejects and keeps its old assignment; stopped later, it may hold\n"
     "the new one, unconfirmed. Exit statuses: see zelvo-cli --help.\n"
     "Exit statuses: see zelvo-cli --help.\n"},
    {CliText::UsageCheck,
     "Aufruf: zelvo-cli [--json] check [--count N] [--timeout S]\n"
     "\n"
     "Zeigt, was jedes gedrückte Pedal sendet, bis Strg+C, bis N Pedaldrücke gezeigt sind oder\n"
     "S Sekunden vergangen sind. Mit --json eine Zeile JSON je Pedaldruck (JSON Lines).\n"
     "Rückgabewert: 0; 1 wenn die Zeit vor dem N-ten Druck ablief.\n",
     "Usage: zelvo-cli [--json] check [--count N] [--timeout S]\n"
     "\n"
     "Shows what each pressed pedal sends, until Ctrl+C, until N presses were shown or S\n"
     "seconds have passed. With --json one line of JSON per press (JSON Lines).\n"
     "Exit status: 0; 1 when the time ran out before the Nth press.\n"},
    {CliText::UsageKeys,
     "Aufruf: zelvo-cli [--json] keys\n"
     "\n"
     "Jede Taste, die ein Fußschalter senden kann: ihre Usage-Nummer und ihr Name, wie das Fenster\n"
     "ihn auf diesem Rechner zeigt.\n",
     "Usage: zelvo-cli [--json] keys\n"
     "\n"
     "Every key a foot switch can send: its usage number and its name as the window shows it on\n"
     "this computer.\n"},
    {CliText::UsageReport,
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
    {CliText::FromWithKeys,
     "\"--from\" nimmt die ganze Belegung aus der Datei; --press, --release und --repeat entfallen dann.",
     "\"--from\" takes the whole assignment from the file; leave out --press, --release and --repeat."},
    {CliText::HelpHint, "Mehr dazu: zelvo-cli --help", "For more, see: zelvo-cli --help"},
    {CliText::MissingCommand, "Es fehlt der Befehl: list, program, check, keys oder report.",
     "A command is missing: list, program, check, keys or report."},
    {CliText::UnknownCommand, "Unbekannter Befehl \"%s\".", "Unknown command \"%s\"."},
    {CliText::UnknownOption, "Unbekannte Option \"%s\".", "Unknown option \"%s\"."},
    {CliText::UnexpectedArgument, "Unerwartetes Argument \"%s\".", "Unexpected argument \"%s\"."},
    {CliText::MissingValue, "Zu \"%s\" fehlt der Wert.", "\"%s\" needs a value."},
    {CliText::SwitchTakesNoValue, "\"%s\" ist ein Schalter und nimmt keinen Wert.",
     "\"%s\" is a switch and takes no value."},
    {CliText::RepeatedOption, "\"%s\" steht mehrmals da; es gilt nur einmal.",
     "\"%s\" is given more than once; it counts once only."},
    {CliText::MissingPress, "\"program\" braucht --press TASTE (oder --release TASTE).",
     "\"program\" needs --press KEY (or --release KEY)."},
    {CliText::BadLanguage, "Sprache \"%s\" gibt es nicht: de oder en.", "There is no language \"%s\": de or en."},
    {CliText::BadNumber, "\"%s\" braucht eine positive Zahl, nicht \"%s\".",
     "\"%s\" needs a positive number, not \"%s\"."},
    {CliText::OptionNotForCommand, "\"%s\" gehört zu \"%s\" und steht danach.",
     "\"%s\" belongs to \"%s\" and stands after it."},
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
    {CliText::Interrupted, "abgebrochen, alte Belegung bleibt", "interrupted, old assignment kept"},
    {CliText::InterruptedUnconfirmed, "abgebrochen, geschrieben aber nicht bestätigt",
     "interrupted, written but not confirmed"},
    {CliText::CheckStarted, "Drücke ein Pedal, um seine Belegung zu sehen; Strg+C beendet.",
     "Press a pedal to see what it sends; Ctrl+C ends."},
    {CliText::CheckTimedOut, "Die Zeit ist um: %d von %d Pedaldrücken.", "Time is up: %d of %d presses."},
    {CliText::ListenFailed, "Die Pedale lassen sich nicht abhören: %s", "Cannot listen to the pedals: %s"},
    {CliText::DeviceSerial, "Seriennummer", "serial"},
    {CliText::Busy,
     "Ein anderes Programm (zelvo Konfigurator oder zelvo-cli) programmiert gerade Fußschalter; nichts "
     "geschrieben. Versuche es danach erneut oder gib --wait an.",
     "Another program (zelvo Configurator or zelvo-cli) is programming foot switches right now; nothing was "
     "written. Try again when it has finished, or add --wait."},
    {CliText::WaitingForWriter,
     "Ein anderes Programm programmiert gerade Fußschalter; warte, bis es fertig ist ...",
     "Another program is programming foot switches; waiting for it to finish ..."},
    {CliText::LockUnavailable,
     "Warnung: ob ein anderes Programm gleichzeitig schreibt, lässt sich nicht prüfen: %s",
     "Warning: cannot make sure that no other program writes at the same time: %s"},
    {CliText::OutputFailed, "Die Ergebnisse ließen sich nicht ausgeben.", "The results could not be written out."},
}};

} // namespace

// Searches the table by identifier instead of indexing it with the enumerator's value, so rows may
// stand in another order than the enumerators without mixing up texts. The returned pointer refers
// to the literal itself: it stays valid after the call and must be neither changed nor freed. A
// text with placeholders comes back raw, for instance `Unknown key "%s".`, and still has to go
// through fill.
const char* cliText(CliText id, Language language) {
    // A linear search over 40 rows costs little here, as a text is looked up for a message and not
    // in a tight loop.
    for (const CliTextEntry& entry : kCliTexts) {
        if (entry.id == id) {
            // German is the only language tested for; each other value gets the English text. A
            // third language would need a field in CliTextEntry and a case here, or it would
            // silently read as English.
            return language == Language::German ? entry.german : entry.english;
        }
    }
    // Reached only when no row has the identifier. An empty string instead of a null pointer lets
    // callers stream the result or build a std::string from it, both of which are undefined for
    // null.
    return "";
}

// Builds the result in one pass over `pattern` and never scans the inserted values, so an argument
// that itself holds a placeholder appears as typed: `Unknown key "%s".` with the value "%d" gives
// `Unknown key "%d".`. This is not printf: both placeholders insert a string unchanged, so the
// caller converts numbers first, widths such as "%3d" are not understood, and "%%" stays two
// characters.
std::string fill(const std::string& pattern, std::initializer_list<std::string> values) {
    std::string out;
    // Points at the next unused value and moves only when a placeholder takes it. The list merely
    // refers to an array that belongs to the call expression, so neither it nor this iterator may
    // be kept after the return.
    auto value = values.begin();
    // Traced with "%d of %d" and the values "2" and "5": index 0 inserts "2" and continues at 2,
    // indexes 2 to 5 copy " of ", index 6 inserts "5", and the loop ends at 8 with "2 of 5".
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The length test must come before the look at the next character: it keeps a '%' at the
        // very end of the pattern from reading past the text, and that '%' is then copied as it
        // is.
        const bool placeholder =
            pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
        // The second test keeps the iterator from being read past the end when there are fewer
        // values than placeholders. The surplus placeholders then stay visible in the message: "%d
        // of %d" with only "2" becomes "2 of %d".
        if (placeholder && value != values.end()) {
            out += *value++;
            // Skips the letter after the '%'; the loop's own increment skips the '%'. Without this
            // step the 's' or 'd' would follow the inserted value.
            ++i;
        } else {
            // Copying single bytes keeps UTF-8 whole: the bytes of a multibyte character are all
            // 0x80 or above, so none is mistaken for '%', which is 0x25.
            out += pattern[i];
        }
    }
    // Values left over are dropped without notice, and an empty pattern gives an empty string
    // whatever the values.
    return out;
}

} // namespace zelvo
