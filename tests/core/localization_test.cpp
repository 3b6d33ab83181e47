// The text table and the choice of language.
// The expected texts are transcribed from the product's text table ("\n" is one line feed); non-ASCII
// characters (German letters, em dash U+2014, bullet U+2022, command sign U+2318) are written as universal character
// names, so the comparison checks the UTF-8 bytes of the table independently of any source encoding.
#include "localization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

// Checks the localization code in three steps: which text belongs to an identifier, how
// placeholders in a text are filled, and which language gets picked. The text checks compare a
// hand-written table with what text() returns. The language checks first feed chooseLanguage plain
// arguments, then run detectSystemLanguage and userDefaultUiLanguageId against real environment
// variables. Those variables belong to the whole process, so each change goes through a ScopedEnv
// object, which puts the old value back when its scope ends. Most tests walk a local array of
// cases and name the failing row in the message.
struct ExpectedText {
    // The number is written out by hand rather than derived from id, so a renumbered enumerator
    // shows up as a mismatch between the two.
    int value;
    Text id;
    // The rows store u8 literals in plain const char pointers. That compiles up to C++17; from
    // C++20 on such literals have type char8_t and would need a different field type.
    const char* german;
    const char* english;
};

// Hands out one shared table by reference. The rows are in ascending value order without gaps,
// because the test compares each row's value with its index.
const std::vector<ExpectedText>& expectedTexts() {
    // Being static, the vector is built on the first call and lives until the program ends, so the
    // returned reference stays valid for callers.
    static const std::vector<ExpectedText> rows = {
        {0, Text::WindowTitle,
         u8"zelvo Konfigurator",
         u8"zelvo Configurator"},
        {1, Text::ConnectDevices,
         u8"Schlie\u00dfe die zu konfigurierenden Ger\u00e4te an.",
         u8"Connect the devices you want to configure."},
        {2, Text::NoDevicesConnected,
         u8"Keine Ger\u00e4te angeschlossen",
         u8"No devices connected"},
        {3, Text::OneDeviceConnected,
         u8"1 Ger\u00e4t angeschlossen",
         u8"1 device connected"},
        {4, Text::DevicesConnected,
         u8"%d Ger\u00e4te angeschlossen",
         u8"%d devices connected"},
        {5, Text::OnPress,
         u8"Beim Dr\u00fccken",
         u8"On press"},
        {6, Text::OnRelease,
         u8"Beim Loslassen",
         u8"On release"},
        {7, Text::Optional,
         u8"(optional)",
         u8"(optional)"},
        {8, Text::PressKey,
         u8"Taste dr\u00fccken",
         u8"Press a key"},
        {9, Text::ClearKey,
         u8"Taste entfernen",
         u8"Clear key"},
        {10, Text::RepeatWhileHeld,
         u8"Zeichenwiederholung",
         u8"Repeat while held"},
        {11, Text::Program,
         u8"Programmieren",
         u8"Program"},
        {12, Text::Close,
         u8"Schlie\u00dfen",
         u8"Close"},
        {13, Text::Check,
         u8"Pr\u00fcfen",
         u8"Check"},
        {14, Text::CheckHint,
         u8"Dr\u00fccke ein Ger\u00e4t, um seine aktuelle Belegung zu sehen.",
         u8"Press a device to see its current configuration."},
        {15, Text::NotSupported,
         u8"Nicht unterst\u00fctzt",
         u8"Not supported"},
        {16, Text::MadeBefore2014,
         u8"Baujahr vor 2014",
         u8"made before 2014"},
        {17, Text::Programming,
         u8"wird programmiert ...",
         u8"programming ..."},
        {18, Text::ProgrammingSecondsLeft,
         u8"wird programmiert, noch %d s",
         u8"programming, %d s left"},
        {19, Text::Programmed,
         u8"programmiert",
         u8"programmed"},
        {20, Text::Failed,
         u8"fehlgeschlagen",
         u8"failed"},
        {21, Text::DeviceRemoved,
         u8"Ger\u00e4t entfernt",
         u8"device removed"},
        {22, Text::AllProgrammed,
         u8"Alle Ger\u00e4te programmiert.\n"
         u8"\n"
         u8"Bitte dr\u00fccke jedes Ger\u00e4t einmal und pr\u00fcfe die angezeigte Belegung.",
         u8"All devices programmed.\n"
         u8"\n"
         u8"Please press each device once and check the configuration shown."},
        {23, Text::SomeProgrammed,
         u8"%d von %d Ger\u00e4ten programmiert.\n"
         u8"\n"
         u8"Die \u00fcbrigen lie\u00dfen sich nicht best\u00e4tigen. Meist liegt es an der USB-Verbindung: Zieh das betroffene Ger\u00e4t ab und steck es wieder an \u2014 am besten an einem anderen Anschluss direkt am Computer, nicht \u00fcber Hub oder Dock. Dann erneut programmieren.",
         u8"%d of %d devices programmed.\n"
         u8"\n"
         u8"The others could not be confirmed. This is usually the USB connection: unplug the device and reconnect it \u2014 ideally to a different port directly on the computer rather than through a hub or dock, then program again."},
        {24, Text::InputAccessDenied,
         u8"Der Zugriff auf Eingabeger\u00e4te wurde nicht erlaubt. Erlaube ihn in den Systemeinstellungen unter Datenschutz & Sicherheit, Eingabe\u00fcberwachung.",
         u8"Access to input devices was denied. Allow it in System Settings under Privacy & Security, Input Monitoring."},
        {25, Text::OpenSystemSettings,
         u8"Systemeinstellungen \u00f6ffnen",
         u8"Open System Settings"},
        {26, Text::InputAccessNeedsRestart,
         u8"Der Zugriff ist erlaubt, gilt aber erst nach einem Neustart dieses Programms. Bitte beende es und \u00f6ffne es erneut.",
         u8"Access is allowed but only takes effect after restarting this application. Please quit and open it again."},
        {27, Text::DeviceColumn,
         u8"Ger\u00e4t",
         u8"Device"},
        {28, Text::MenuFile,
         u8"Datei",
         u8"File"},
        {29, Text::MenuHelp,
         u8"Hilfe",
         u8"Help"},
        {30, Text::MenuQuit,
         u8"Beenden",
         u8"Quit"},
        {31, Text::MenuAbout,
         u8"\u00dcber zelvo Konfigurator",
         u8"About zelvo Configurator"},
        {32, Text::MenuWebsite,
         u8"zelvo im Web",
         u8"zelvo on the web"},
        {33, Text::AboutDescription,
         u8"Belegt zelvo Fu\u00dfschalter und Klinkenmodule mit einer Taste.",
         u8"Assigns a key to zelvo foot switches and jack modules."},
        {34, Text::WebsiteLabel,
         u8"zelvo Fu\u00dfschalter",
         u8"zelvo foot switches"},
        {35, Text::Verifying,
         u8"wird gepr\u00fcft ...",
         u8"verifying ..."},
        {36, Text::Verified,
         u8"best\u00e4tigt",
         u8"verified"},
        {37, Text::ResponseDiffers,
         u8"Antwort weicht ab, erneuter Versuch ...",
         u8"response differs, trying again ..."},
        {38, Text::NotConfirmed,
         u8"nicht best\u00e4tigt",
         u8"not confirmed"},
        {39, Text::DetectionHint,
         u8"Wird ein Ger\u00e4t nicht erkannt, probiere einen anderen USB-Anschluss oder Adapter \u2014 am besten direkt am Computer, nicht \u00fcber Hub oder Dock.",
         u8"If a device is not detected, try a different USB port or adapter \u2014 ideally directly on the computer rather than through a hub or dock."},
        {40, Text::ModifierHelpTitle,
         u8"Modifier auf macOS und Windows",
         u8"Modifiers on macOS and Windows"},
        {41, Text::ModifierHelpText,
         u8"Der Schalter speichert nur, welche Modifier-Taste gedr\u00fcckt wird. Wie sie wirkt, entscheidet der Computer, an dem er sp\u00e4ter benutzt wird:\n"
         u8"\n"
         u8"\u2022 command \u2014 auf dem Mac \u2318, unter Windows die Windows-Taste\n"
         u8"\u2022 control \u2014 auf dem Mac control, unter Windows Strg\n"
         u8"\u2022 option links \u2014 auf dem Mac option, unter Windows Alt\n"
         u8"\u2022 option rechts \u2014 auf dem Mac dasselbe wie option links; unter Windows AltGr\n"
         u8"\u2022 shift \u2014 auf dem Mac shift, unter Windows Umschalt\n"
         u8"\n"
         u8"Programmierst du auf dem Mac einen Schalter f\u00fcr einen Windows-Rechner, ist option rechts das AltGr \u2014 damit gehen dort @, \u20ac, { und }.",
         u8"The switch only stores which modifier key is pressed. What it does is decided by the computer it is later used on:\n"
         u8"\n"
         u8"\u2022 command \u2014 \u2318 on a Mac, the Windows key on Windows\n"
         u8"\u2022 control \u2014 control on a Mac, Ctrl on Windows\n"
         u8"\u2022 option left \u2014 option on a Mac, Alt on Windows\n"
         u8"\u2022 option right \u2014 the same as option left on a Mac; AltGr on Windows\n"
         u8"\u2022 shift \u2014 shift on a Mac, Shift on Windows\n"
         u8"\n"
         u8"If you program a switch on a Mac for a Windows machine, option right is the AltGr that produces @, \u20ac, { and } there."},
        {42, Text::ModifierHelpTooltip,
         u8"Was die Modifier auf macOS und Windows bedeuten.",
         u8"What the modifiers mean on macOS and Windows."},
        {43, Text::NotAnswering,
         u8"antwortet nicht \u2014 bitte neu anstecken",
         u8"not answering \u2014 please reconnect"},
        {44, Text::NotAnsweringHelp,
         u8"Die rot markierten Ger\u00e4te antworten nicht auf dem Programmierkanal. Zieh sie einmal kurz ab und steck sie wieder an, dann dr\u00fccke erneut auf Programmieren.\n"
         u8"\n"
         u8"Als Fu\u00dfschalter funktionieren sie normal weiter \u2014 nur das Programmieren braucht die frische Verbindung.",
         u8"The devices marked in red are not answering on the programming channel. Unplug them briefly and plug them back in, then press Program again.\n"
         u8"\n"
         u8"They keep working as foot switches \u2014 only programming needs the fresh connection."},
        {45, Text::InputAccessDeniedLinux,
         u8"Kein Zugriff auf die Fu\u00dfschalter. Entweder fehlt die udev-Regel, oder die Ger\u00e4te steckten schon, als sie installiert wurde, und m\u00fcssen neu angesteckt werden, oder diese Sitzung ist nicht die am Computer selbst (eine entfernte oder nicht aktive Anmeldung).",
         u8"No access to the foot switches. Either the udev rule is missing, or the devices were plugged in before it was installed and need plugging in again, or this session is not the one at the computer itself (a remote or inactive login)."},
        {46, Text::ShowAccessSetup, u8"Zugriff einrichten", u8"How to allow access"},
        {47, Text::AccessSetupLinux,
         u8"So erh\u00e4lt das Programm Zugriff auf zelvo-Fu\u00dfschalter:\n\n"
         u8"1. Installiere das Paket zelvo-configurator, es bringt die udev-Regel mit. Oder kopiere 70-zelvo.rules nach /etc/udev/rules.d/ und f\u00fchre aus:\n"
         u8"sudo udevadm control --reload\n"
         u8"sudo udevadm trigger --subsystem-match=input --subsystem-match=hidraw --action=change\n\n"
         u8"2. Zieh die Fu\u00dfschalter ab und steck sie wieder an.\n\n"
         u8"3. Starte das Programm in der Sitzung am Computer selbst: Eine entfernte Anmeldung oder ein Benutzer, der gerade nicht aktiv ist, erh\u00e4lt keinen Zugriff.",
         u8"How this program gets access to zelvo foot switches:\n\n"
         u8"1. Install the zelvo-configurator package, which brings the udev rule. Or copy 70-zelvo.rules to /etc/udev/rules.d/ and run:\n"
         u8"sudo udevadm control --reload\n"
         u8"sudo udevadm trigger --subsystem-match=input --subsystem-match=hidraw --action=change\n\n"
         u8"2. Unplug the foot switches and plug them in again.\n\n"
         u8"3. Start the program in the session at the computer itself: a remote login, or a user who is not the active one, gets no access."},
        {48, Text::WriterBusy,
         u8"Ein anderes Programm programmiert gerade Fu\u00dfschalter (zelvo-cli oder ein zweites Fenster). Es wurde nichts geschrieben; programmiere erneut, wenn es fertig ist.",
         u8"Another program is programming foot switches right now (zelvo-cli or a second window). Nothing was written; program again when it has finished."},
    };
    return rows;
}

// Pins number, order and wording together. A new text in this first group needs a row at the end
// of the table and a higher count here; inserting an enumerator in the middle shifts the later
// numbers and fails their rows.
TEST(Texts, EveryIdentifierInBothLanguages) {
    const std::vector<ExpectedText>& rows = expectedTexts();
    // An ASSERT rather than an EXPECT: with a wrong row count the index checks below would mostly
    // produce follow-up failures, so the test stops here.
    ASSERT_EQ(rows.size(), 49u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExpectedText& row = rows[i];
        // Adds the text's number to each failure reported inside this iteration, since the checks
        // themselves carry no message.
        SCOPED_TRACE("text value " + std::to_string(row.value));
        // This check and the next one form a chain: enumerator equals written number, written
        // number equals index. For row 48 that means WriterBusy must be 48 and stand last.
        EXPECT_EQ(static_cast<int>(row.id), row.value);
        EXPECT_EQ(row.value, static_cast<int>(i));
        const char* german = text(row.id, Language::German);
        const char* english = text(row.id, Language::English);
        // A null pointer ends the test here, before the content comparisons.
        ASSERT_NE(german, nullptr);
        ASSERT_NE(english, nullptr);
        // EXPECT_STREQ compares the characters. The EXPECT_EQ at the end of the loop is given two
        // char pointers and so compares addresses, which is how it notices a text that is rebuilt
        // on each call.
        EXPECT_STREQ(german, row.german);
        EXPECT_STREQ(english, row.english);
        // The pointer is to constant storage that stays the same for the whole run.
        EXPECT_EQ(text(row.id, Language::German), german);
    }
}

// Counts by repeated find, moving on one byte after each hit. In "%d of %d" the hits are at 0 and
// 6, so the result is 2.
std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes at the hit plus one, not behind the whole needle, so overlapping hits
    // count as well: "\n\n" occurs twice in three line feeds. The needles used in this document
    // cannot overlap themselves.
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Complements the table comparison, whose expected side is also written with universal character
// names. Here the expected bytes are spelled out, so a compiler setting that changed how such
// names are encoded could not alter both sides alike.
TEST(Texts, SpecialCharactersAreUtf8) {
    // Byte-level spot checks of the special characters in the texts, written as raw UTF-8 byte values.
    const std::string emDash = "\xE2\x80\x94";
    const std::string bullet = "\xE2\x80\xA2";
    const std::string command = "\xE2\x8C\x98";
    // The umlaut and the sharp s are kept in strings of their own because a hex escape takes in
    // every hex digit that follows. Written as one literal, the "fe" of "fen" would become part of
    // the escape.
    const std::string uUmlaut = "\xC3\xBC";
    const std::string sharpS = "\xC3\x9F";
    // Copied into std::string because countOf searches strings; the conversion needs a non-null
    // pointer from text().
    const std::string deHelp = text(Text::ModifierHelpText, Language::German);
    const std::string enHelp = text(Text::ModifierHelpText, Language::English);
    // One bullet for each of the five modifier lines: command, control, option left, option right
    // and shift.
    EXPECT_EQ(countOf(deHelp, bullet), 5u);
    EXPECT_EQ(countOf(enHelp, bullet), 5u);
    // The five bullet lines hold one dash each, and the German closing sentence adds a sixth after
    // "AltGr". The English closing sentence has none, so the two languages differ on purpose in
    // these counts.
    EXPECT_EQ(countOf(deHelp, emDash), 6u);
    EXPECT_EQ(countOf(enHelp, emDash), 5u);
    EXPECT_EQ(countOf(deHelp, command), 1u);
    EXPECT_EQ(countOf(enHelp, command), 1u);
    EXPECT_EQ(countOf(deHelp, "\n"), 8u);
    EXPECT_EQ(countOf(enHelp, "\n"), 8u);
    EXPECT_EQ(countOf(text(Text::SomeProgrammed, Language::German), emDash), 1u);
    EXPECT_EQ(countOf(text(Text::NotAnswering, Language::English), emDash), 1u);
    EXPECT_EQ(countOf(text(Text::DetectionHint, Language::German), emDash), 1u);
    EXPECT_EQ(std::string(text(Text::Check, Language::German)), "Pr" + uUmlaut + "fen");
    EXPECT_EQ(std::string(text(Text::Close, Language::German)), "Schlie" + sharpS + "en");
    // "All devices programmed." is 23 characters long, so the blank line has to begin at index 23,
    // directly after the full stop.
    EXPECT_EQ(std::string(text(Text::AllProgrammed, Language::English)).find("\n\n"), 23u);
    // No text contains a literal backslash (a \n must be a real line feed).
    for (int value = 0; value < 48; ++value) {
        for (const Language language : {Language::German, Language::English}) {
            EXPECT_EQ(std::strchr(text(static_cast<Text>(value), language), '\\'), nullptr) << value;
            EXPECT_GT(std::strlen(text(static_cast<Text>(value), language)), 0u) << value;
        }
    }
}

TEST(Texts, KnownEdgeCases) {
    EXPECT_STREQ(text(Text::Optional, Language::German), "(optional)");
    EXPECT_STREQ(text(Text::Optional, Language::English), "(optional)");
    // A number without a text gives an empty string, not a null pointer, so a caller can show or
    // measure the result without a check. The numbers 99, -1 and 1000 must therefore stay
    // unassigned, or these lines have to move to other values.
    EXPECT_STREQ(text(static_cast<Text>(99), Language::German), "");
    EXPECT_STREQ(text(static_cast<Text>(99), Language::English), "");
    EXPECT_STREQ(text(static_cast<Text>(-1), Language::German), "");
    EXPECT_STREQ(text(static_cast<Text>(-1), Language::English), "");
    EXPECT_STREQ(text(static_cast<Text>(1000), Language::English), "");
    // Printf placeholders: DevicesConnected takes one number, SomeProgrammed two.
    EXPECT_EQ(countOf(text(Text::DevicesConnected, Language::German), "%d"), 1u);
    // The number of placeholders has to agree between the languages, since the same values are
    // filled into either text. With one placeholder too many a raw "%d" would stay visible; with
    // one too few a value would be dropped.
    EXPECT_EQ(countOf(text(Text::SomeProgrammed, Language::English), "%d"), 2u);
    EXPECT_EQ(countOf(text(Text::SomeProgrammed, Language::German), "%d"), 2u);
    // Fixes the numeric values of the languages, so reordering the enumerators fails here even
    // where the texts still match.
    EXPECT_EQ(static_cast<int>(Language::German), 0);
    EXPECT_EQ(static_cast<int>(Language::English), 1);
}

// Every enumerator of the groups after the window's needs its row: one added without it would show as nothing.
TEST(Texts, EveryGroupHasARowForEachIdentifier) {
    // First and last identifier of each group, both included. The loop steps through the integers
    // between them, so a group must be numbered without gaps, and an enumerator added behind the
    // last one is covered only once the pair is extended.
    const std::pair<Text, Text> groups[] = {{Text::ChooseKeyMenu, Text::PedalCountNotGiven},
                                            {Text::Usage, Text::NameRemoved},
                                            {Text::DemoTitle, Text::DemoFirmwareSerialDigitsOnly}};
    for (const auto& group : groups) {
        for (int value = static_cast<int>(group.first); value <= static_cast<int>(group.second); ++value) {
            for (const Language language : {Language::German, Language::English}) {
                // An identifier without a row yields an empty string, so a length of zero is the
                // sign of a missing text.
                EXPECT_GT(std::strlen(text(static_cast<Text>(value), language)), 0u) << value;
            }
        }
    }
    // Guards the upper ends used above. If a new enumerator takes the next number and has a text,
    // this expectation fails and points to the range that has to grow.
    for (const Text last : {Text::NameRemoved, Text::DemoFirmwareSerialDigitsOnly}) {
        EXPECT_STREQ(text(static_cast<Text>(static_cast<int>(last) + 1), Language::English), "");
    }
}

// The values are strings even for "%d": filling a placeholder inserts text and does no number
// formatting.
struct FillCase {
    const char* source;
    std::string pattern;
    std::vector<std::string> values;
    std::string expected;
};

// The rows fix the rules of fill: "%s" and "%d" are treated alike and take the next value from
// left to right, and a surplus on either side is no error. The row with "%s" as a value rules out
// replacing from the start each time: that would turn "%s, %s" with "%s" and "b" into "b, %s"
// instead of "%s, b".
TEST(Fill, PlaceholdersTakeTheValuesInOrder) {
    const FillCase cases[] = {
        {"one %s", "Unknown option \"%s\".", {"--x"}, "Unknown option \"--x\"."},
        {"%s and %d in the order the text reads them", "%s (format %d), reads %d", {"a.json", "3", "2"},
         "a.json (format 3), reads 2"},
        {"a value that holds a placeholder is not filled again", "%s, %s", {"%s", "b"}, "%s, b"},
        {"fewer values: the rest stays", "%d of %d", {"1"}, "1 of %d"},
        {"more values: the rest is dropped", "%d", {"1", "2"}, "1"},
        {"other printf codes and a lone % are text", "100% %x %", {"v"}, "100% %x %"},
        {"a placeholder at the very end", "left: %d", {"7"}, "left: 7"},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(fill(c.pattern, c.values), c.expected) << c.source;
    }
}

// ---- language rule on its own (chooseLanguage) ----------------------------------------------------------------

struct ChooseCase {
    const char* source;
    const char* variable;  // nullptr: unset
    std::uint16_t uiLanguageId;
    Language expected;
};

// A non-empty variable decides alone: a lower-case "de" at its start means German, anything else
// English, whatever the system says. With null or an empty string the low 10 bits of the
// identifier decide, and 7 means German. So 0x0807 and 0xFC07 both reduce to 7 and are German,
// while 0x0207 keeps 0x207 and 0x040C gives 0x0C, both English.
TEST(ChooseLanguage, Cases) {
    const ChooseCase cases[] = {
        {"edge case: \"de\" on an English system", "de", 0x0409, Language::German},
        {"algorithm: \"de_DE\"", "de_DE", 0x0409, Language::German},
        {"edge case: \"en\" on a German system", "en", 0x0407, Language::English},
        {"edge case: \"DE\" is case-sensitive", "DE", 0x0407, Language::English},
        {"algorithm: \"d\"", "d", 0x0407, Language::English},
        {"algorithm: \"fr\"", "fr", 0x0407, Language::English},
        {"derived: \"De\"", "De", 0x0407, Language::English},
        {"derived: \"dE\"", "dE", 0x0407, Language::English},
        {"derived: \"deutsch\" begins with de", "deutsch", 0x0409, Language::German},
        {"edge case: empty behaves as unset (German system)", "", 0x0407, Language::German},
        {"edge case: empty behaves as unset (English system)", "", 0x0409, Language::English},
        {"algorithm: unset, German (Germany)", nullptr, 0x0407, Language::German},
        {"edge case: unset, Swiss German 0x0807", nullptr, 0x0807, Language::German},
        {"edge case: unset, Austrian German 0x0C07", nullptr, 0x0C07, Language::German},
        {"derived: unset, Liechtenstein German 0x1407", nullptr, 0x1407, Language::German},
        {"algorithm: unset, English (US)", nullptr, 0x0409, Language::English},
        {"algorithm: unset, French 0x040C", nullptr, 0x040C, Language::English},
        {"derived: primary language is the low 10 bits (0x0407 | 0xFC00 still German)", nullptr, 0xFC07,
         Language::German},
        {"derived: 0x0000 (neutral) is English", nullptr, 0x0000, Language::English},
        {"derived: 0x0207 has primary 0x207, not 7", nullptr, 0x0207, Language::English},
    };
    for (const ChooseCase& c : cases) {
        EXPECT_EQ(chooseLanguage(c.variable, c.uiLanguageId), c.expected) << c.source;
    }
}

// ---- detectSystemLanguage / userDefaultUiLanguageId with the real environment -------------------------------------

// Sets (or unsets, value nullptr) an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
public:
    // The old value is saved before the new one is applied; the other way round the destructor
    // would restore the test's own value.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Kept apart from the text because unset and empty are different states: old_ is an empty
        // string in both, and only this flag tells the destructor whether to remove the variable.
        hadOld_ = old != nullptr;
        if (hadOld_) {
            // Copies the characters, since the pointer from getenv may become invalid as soon as
            // the environment is changed.
            old_ = old;
        }
        apply(value);
    }
    // Passing null removes a variable that did not exist before. Objects for the same name must
    // end in reverse order of creation, which nested scopes guarantee.
    ~ScopedEnv() { apply(hadOld_ ? old_.c_str() : nullptr); }
    // Not copyable, because a second object would restore the same variable again at a later time
    // and could overwrite a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Used for both setting and restoring, so the two follow the same rule: null means remove. The
    // environment is shared by the process, so no other thread should read or change it meanwhile.
    void apply(const char* value) {
#if defined(_WIN32)
        // The CRT environment: an empty value removes the variable, which is the same as "unset" for the rule.
        _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr) {
            // The last argument asks for overwriting; with 0 an existing value would stay and the
            // test would run with the machine's setting.
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
#endif
    }

    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

struct DetectCase {
    const char* source;
    const char* zelvoLanguage;
    Language expected;
};

// Covers the path from the real variable to the result, including values with a region or an
// encoding behind "de".
TEST(DetectSystemLanguage, ZelvoLanguageWins) {
    const DetectCase cases[] = {
        {"\"de\"", "de", Language::German},
        {"\"de_DE\"", "de_DE", Language::German},
        {"\"de_CH.UTF-8\"", "de_CH.UTF-8", Language::German},
        {"\"DE\"", "DE", Language::English},
        {"\"en\"", "en", Language::English},
        {"\"fr\"", "fr", Language::English},
    };
    // The system side says the opposite where possible, so the variable must decide.
    for (const DetectCase& c : cases) {
        // Created inside the loop, so each row starts from the original environment and leaves
        // nothing behind for the next.
        ScopedEnv zelvo("ZELVO_LANGUAGE", c.zelvoLanguage);
#if !defined(_WIN32)
        // For "en" the locale is set to German, for "de" to English. Without this, a row could
        // pass merely because the machine's own language happens to match, even if ZELVO_LANGUAGE
        // were ignored.
        ScopedEnv lcAll("LC_ALL", c.expected == Language::German ? "en_US.UTF-8" : "de_DE.UTF-8");
#endif
        EXPECT_EQ(detectSystemLanguage(), c.expected) << c.source;
    }
}

TEST(DetectSystemLanguage, EmptyOrUnsetFallsBackToTheSystem) {
    // The cast gives both list elements the type const char*; a bare nullptr next to a string
    // literal would leave the loop without a common element type.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv zelvo("ZELVO_LANGUAGE", value);
        // The expected value is computed from the system's own answer, so this holds on a machine
        // of any language and is the part that also runs on Windows.
        EXPECT_EQ(detectSystemLanguage(), chooseLanguage(nullptr, userDefaultUiLanguageId()));
#if !defined(_WIN32)
        {
            // LC_ALL is the variable to set because it outranks LC_MESSAGES and LANG, whatever
            // those contain on the test machine. The inner braces restore it before the next block
            // sets it again.
            ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8");
            EXPECT_EQ(detectSystemLanguage(), Language::German);
        }
        {
            ScopedEnv lcAll("LC_ALL", "C");
            EXPECT_EQ(detectSystemLanguage(), Language::English);
        }
#endif
    }
}

#if !defined(_WIN32)
// The POSIX query (platform/linux/ui_language_posix.cpp): LC_ALL, then LC_MESSAGES, then LANG; the first non-empty
// one decides; German locales give 0x0407, everything else 0x0409.
struct LocaleCase {
    const char* source;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::uint16_t expected;
};

// The region is not carried into the result: de_AT gives 0x0407, not the Austrian 0x0C07, which is
// enough because chooseLanguage looks only at the primary language. The dsb_DE row shows that the
// language part decides and not the country. "C" counts as a set value, so in LC_ALL it ends the
// search even with a German LANG.
TEST(UserDefaultUiLanguageId, PosixLocaleVariables) {
    const LocaleCase cases[] = {
        {"all unset", nullptr, nullptr, nullptr, 0x0409},
        {"all empty", "", "", "", 0x0409},
        {"LANG de_AT.UTF-8", nullptr, nullptr, "de_AT.UTF-8", 0x0407},
        {"LANG de", nullptr, nullptr, "de", 0x0407},
        {"LANG de_DE@euro", nullptr, nullptr, "de_DE@euro", 0x0407},
        {"LANG en_US.UTF-8", nullptr, nullptr, "en_US.UTF-8", 0x0409},
        {"LANG C", nullptr, nullptr, "C", 0x0409},
        {"LANG POSIX", nullptr, nullptr, "POSIX", 0x0409},
        {"LANG C.UTF-8", nullptr, nullptr, "C.UTF-8", 0x0409},
        {"LANG fr_FR", nullptr, nullptr, "fr_FR", 0x0409},
        {"LANG dsb_DE (Lower Sorbian, not German)", nullptr, nullptr, "dsb_DE.UTF-8", 0x0409},
        {"LANG DE_DE (locale names are lower-case)", nullptr, nullptr, "DE_DE", 0x0409},
        {"LC_MESSAGES beats LANG", nullptr, "de_CH.UTF-8", "en_US.UTF-8", 0x0407},
        {"LC_MESSAGES beats LANG (English)", nullptr, "en_GB.UTF-8", "de_DE.UTF-8", 0x0409},
        {"LC_ALL beats LC_MESSAGES", "en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", 0x0409},
        {"LC_ALL beats LC_MESSAGES (German)", "de_LU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", 0x0407},
        {"empty LC_ALL is skipped", "", "de_DE.UTF-8", "en_US.UTF-8", 0x0407},
        {"empty LC_ALL and LC_MESSAGES are skipped", "", "", "de_BE.UTF-8", 0x0407},
        {"LC_ALL C wins over German LANG", "C", nullptr, "de_DE.UTF-8", 0x0409},
    };
    for (const LocaleCase& c : cases) {
        // All three variables are set or removed for each row. If one were left alone, the
        // machine's own LC_ALL could override a row that is meant to test LANG.
        ScopedEnv lcAll("LC_ALL", c.lcAll);
        ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(userDefaultUiLanguageId(), c.expected) << c.source;
    }
}

// Tests the helper that the tests above rely on. Depending on whether LC_ALL exists at the start,
// it exercises either putting back the old text or removing the variable.
TEST(UserDefaultUiLanguageId, EnvironmentIsRestored) {
    const char* before = std::getenv("LC_ALL");
    // Saved as a string because the pointer may not survive the change below. The marker "<unset>"
    // lets one comparison cover both states and keeps a missing variable distinct from an empty
    // one.
    const std::string saved = before != nullptr ? before : "<unset>";
    {
        ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8");
        // Proves that the change took effect; otherwise the comparison at the end would also
        // succeed with a helper that does nothing.
        EXPECT_STREQ(std::getenv("LC_ALL"), "de_DE.UTF-8");
    }
    // Read again after the scope has ended, as the pointer obtained earlier may no longer be
    // valid.
    const char* after = std::getenv("LC_ALL");
    EXPECT_EQ(after != nullptr ? std::string(after) : std::string("<unset>"), saved);
}
#endif

} // namespace
} // namespace zelvo
