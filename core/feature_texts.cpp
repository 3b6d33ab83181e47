/*
 * Looks up the German or English wording for a text identifier or a key group. Identifiers are
 * matched against a constant table by a linear scan, while group names come from a switch. Both
 * functions return pointers to string literals, so a caller never frees them and may keep them.
 * Neither fills in placeholders: a text comes back with its %s and %d still in it.
 */
#include "feature_texts.h"

#include <array>

namespace zelvo {
namespace {

// Rows are matched by id, not by position, so their order need not follow the enumerators.
struct FeatureTextEntry {
    FeatureText id;
    const char* german;
    const char* english;
};

// "%s" is the file's name, "%d" a format version; the assignment messages end in a full stop so the window can
// add the reason on a line of its own.
const std::array<FeatureTextEntry, 19> kFeatureTexts{{
    {FeatureText::ChooseKeyMenu, "Taste auswählen…", "Choose a key…"},
    {FeatureText::ChooseKeyTitle, "Taste auswählen", "Choose a key"},
    {FeatureText::ChooseKeySearch, "Suchen", "Search"},
    {FeatureText::ChooseKeyColumnKey, "Taste", "Key"},
    {FeatureText::ChooseKeyColumnGroup, "Gruppe", "Group"},
    {FeatureText::ChooseKeyConfirm, "OK", "OK"},
    {FeatureText::ChooseKeyCancel, "Abbrechen", "Cancel"},
    {FeatureText::MenuOpenAssignment, "Belegung öffnen…\tCtrl+O", "Open assignment…\tCtrl+O"},
    {FeatureText::MenuSaveAssignment, "Belegung speichern…\tCtrl+S", "Save assignment…\tCtrl+S"},
    {FeatureText::MenuCopyDiagnostics, "Diagnoseinformationen kopieren", "Copy diagnostic information"},
    {FeatureText::DiagnosticsCopied,
     "Die Diagnoseinformationen liegen in der Zwischenablage. Sie enthalten die Programmversion, das System, die "
     "angeschlossenen Geräte und die Ergebnisse des letzten Programmierens.",
     "The diagnostic information is on the clipboard. It holds the program's version, the system, the attached "
     "devices and the verdicts of the last run."},
    {FeatureText::AssignmentFileType, "zelvo-Belegung", "zelvo assignment"},
    {FeatureText::AssignmentUnreadable, "Die Datei \"%s\" lässt sich nicht lesen.",
     "The file \"%s\" cannot be read."},
    {FeatureText::AssignmentDamaged, "Die Datei \"%s\" ist beschädigt oder unvollständig.",
     "The file \"%s\" is damaged or incomplete."},
    {FeatureText::AssignmentForeign, "Die Datei \"%s\" ist keine zelvo-Belegung.",
     "The file \"%s\" is not a zelvo assignment."},
    {FeatureText::AssignmentNewer,
     "Die Datei \"%s\" stammt von einer neueren Version dieses Programms (Format %d). Diese Version liest Format %d.",
     "The file \"%s\" was written by a newer version of this program (format %d). This version reads format %d."},
    {FeatureText::AssignmentInvalid, "Die Datei \"%s\" enthält keine gültige Belegung.",
     "The file \"%s\" holds no valid assignment."},
    {FeatureText::AssignmentNotWritten, "Die Datei \"%s\" ließ sich nicht schreiben.",
     "The file \"%s\" could not be written."},
    {FeatureText::InfoSymbolName, "Erklärung", "Explanation"},
}};

} // namespace

const char* featureText(FeatureText id, Language language) {
    for (const FeatureTextEntry& entry : kFeatureTexts) {
        // The first row with the id wins; a second row for it would never be reached.
        if (entry.id == id) {
            // Every language value other than German gets the English text.
            return language == Language::German ? entry.german : entry.english;
        }
    }
    // Reached only by an id without a row; the result is still a valid C string, not null.
    return "";
}

const char* keyGroupName(KeyGroup group, Language language) {
    const bool german = language == Language::German;
    switch (group) {
    case KeyGroup::LettersAndDigits: return german ? "Buchstaben und Ziffern" : "Letters and digits";
    // The three escaped bytes are a UTF-8 en dash. The literal is split after them because a hex
    // escape swallows every hex digit that follows, and "F24" consists of such digits.
    case KeyGroup::FunctionKeys: return "F1\xE2\x80\x93" "F24";
    case KeyGroup::Navigation: return "Navigation";
    case KeyGroup::Other: return german ? "Sonstige" : "Other";
    }
    // Reached by a value that no case names.
    return "";
}

} // namespace zelvo
