#include "window_test_support.h"

#include "key_chooser.h"
#include "localization.h"
#include "text_conversion.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

namespace zelvo {
namespace {

constexpr std::uint8_t kUsageCapsLock = 0x39;
constexpr std::uint8_t kUsageHome = 0x4A;
constexpr std::uint8_t kUsageKeypad1 = 0x59;
constexpr std::uint8_t kUsageF24 = 0x73;

// What the key list showed after a search, the key it was left with, and its button labels.
struct ListVisit {
    std::vector<std::uint8_t> shown;
    std::uint8_t chosen = 0;
    wxString okLabel;
    wxString cancelLabel;
};

// Searches the key list as a user types into it, then picks `usage` and presses OK.
class ChooseFromList : public wxExpectModalBase<KeyChooser, ChooseFromList> {
public:
    ChooseFromList(const wxString& query, std::uint8_t usage, ListVisit& visit)
        : query(query), usage(usage), visit(&visit) {}

protected:
    int OnInvoked(KeyChooser* dialog) const override {
        dialog->filter(query);
        visit->shown = dialog->shownUsages();
        dialog->select(usage);
        visit->chosen = dialog->chosenUsage();
        visit->okLabel = dialog->FindWindow(wxID_OK)->GetLabel();
        visit->cancelLabel = dialog->FindWindow(wxID_CANCEL)->GetLabel();
        return wxID_OK;
    }

private:
    wxString query;
    std::uint8_t usage;
    ListVisit* visit;
};

class CancelList : public wxExpectModalBase<KeyChooser, CancelList> {
protected:
    int OnInvoked(KeyChooser*) const override { return wxID_CANCEL; }
};

bool contains(const std::vector<std::uint8_t>& usages, std::uint8_t usage) {
    return std::find(usages.begin(), usages.end(), usage) != usages.end();
}

class KeyChooserTest : public WindowTest {
protected:
    KeyField& field() const { return access().pressField(); }

    // The field's context menu entry, as a click on it delivers it.
    void clickMenuEntry(const wxString& label) {
        const std::unique_ptr<wxMenu> menu(field().createContextMenu());
        const int id = menu->FindItem(label);
        ASSERT_NE(id, wxNOT_FOUND) << "no context menu entry " << label.utf8_str();
        ASSERT_TRUE(menu->IsEnabled(id));
        wxCommandEvent click(wxEVT_MENU, id);
        click.SetEventObject(menu.get());
        field().ProcessWindowEvent(click);
    }

    wxString chooseLabel(Language language) const { return wide(text(Text::ChooseKeyMenu, language)); }
};

struct ChooseCase {
    const char* why;
    Language language;
    const char* query;
    std::uint8_t usage;
    const char* fieldShows;  // the catalogue's label for the key in that language
};

// The list's buttons speak the window's language, not the system's (the test runs under an English locale).
const char* cancelLabelIn(Language language) { return language == Language::German ? "Abbrechen" : "Cancel"; }

TEST_F(KeyChooserTest, KeysNoKeyboardOffersAreChosenByNameInBothLanguages) {
    const ChooseCase cases[] = {
        {"F13, absent from most keyboards", Language::English, "f13", kUsageF13, "F13"},
        {"F24, the last function key", Language::English, "F24", kUsageF24, "F24"},
        {"German search by the German name of Home", Language::German, "pos", kUsageHome, "Pos1"},
        {"German window found by the English name", Language::German, "home", kUsageHome, "Pos1"},
        {"group name as query", Language::English, "letters", kUsageA, "a"},
    };
    for (const ChooseCase& c : cases) {
        SCOPED_TRACE(c.why);
        openWindow({programmable("4711")}, c.language);
        ListVisit visit;
        wxTEST_DIALOG(clickMenuEntry(chooseLabel(c.language)), ChooseFromList(wide(c.query), c.usage, visit));
        EXPECT_TRUE(contains(visit.shown, c.usage));
        EXPECT_EQ(visit.chosen, c.usage);
        EXPECT_EQ(visit.okLabel, "OK");
        EXPECT_EQ(visit.cancelLabel, cancelLabelIn(c.language));
        EXPECT_EQ(field().usage, c.usage);
        EXPECT_EQ(KeyFieldTestAccess::keyLabel(field()).GetLabel(), wide(c.fieldShows));
        EXPECT_TRUE(access().programButton().IsEnabled()) << "choosing must tell the window, as a capture does";
        frame->Destroy();
        pumpEventsUntil([this] { return !frame; });
    }
}

// A key's own name wins over its group's: "f1" would otherwise bring every key of "F1–F24".
TEST_F(KeyChooserTest, ASearchFindsKeysByNameBeforeGroups) {
    openWindow({programmable("4711")});
    ListVisit visit;
    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)), ChooseFromList(wxS(" f1 "), kUsageF13, visit));
    // Catalogue: F1 is 0x3A, F10-F12 are 0x43-0x45, F13-F19 are 0x68-0x6E.
    const std::vector<std::uint8_t> f1AndF10ToF19 = {0x3A, 0x43, 0x44, 0x45, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E};
    EXPECT_EQ(visit.shown, f1AndF10ToF19);

    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)), ChooseFromList(wxS("NAVIGATION"), kUsageHome, visit));
    EXPECT_EQ(visit.shown.size(), 10u) << "Insert to Up";
    EXPECT_EQ(visit.chosen, kUsageHome);
}

// The list offers what a key press could store, nothing more: Caps Lock and the keypad are refused either way.
TEST_F(KeyChooserTest, KeysACaptureRefusesAreNeitherListedNorTaken) {
    openWindow({programmable("4711")});
    field().setUsage(kUsageA);

    ListVisit capsSearch;
    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)),
                  ChooseFromList(wxS("caps"), kUsageCapsLock, capsSearch));
    EXPECT_TRUE(capsSearch.shown.empty());
    EXPECT_EQ(capsSearch.chosen, 0);
    EXPECT_EQ(field().usage, kUsageA) << "an empty choice must leave the key as it was";

    ListVisit everything;
    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)), ChooseFromList(wxString(), kUsageA, everything));
    EXPECT_EQ(everything.shown.size(), 90u) << "91 catalogue keys less Caps Lock";
    EXPECT_FALSE(contains(everything.shown, kUsageCapsLock));
    EXPECT_FALSE(contains(everything.shown, kUsageKeypad1));

    EXPECT_FALSE(field().chooseKey(kUsageCapsLock));
    EXPECT_FALSE(field().chooseKey(kUsageKeypad1));
    EXPECT_EQ(field().usage, kUsageA);
}

TEST_F(KeyChooserTest, CancellingTheListOrARunningProgramLeavesTheKey) {
    openWindow({programmable("4711")});
    field().setUsage(kUsageA);

    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)), CancelList());
    EXPECT_EQ(field().usage, kUsageA);

    field().acceptsKeys = false;
    const std::unique_ptr<wxMenu> menu(field().createContextMenu());
    EXPECT_FALSE(menu->IsEnabled(menu->FindItem(chooseLabel(Language::English))));
    EXPECT_FALSE(field().chooseKey(kUsageF13));
    EXPECT_EQ(field().usage, kUsageA);
}

// The keys that open a context menu are not stored as keys, or the menu could not be reached from the keyboard.
TEST_F(KeyChooserTest, MenuKeyAndShiftF10AreLeftToTheContextMenu) {
    openWindow({programmable("4711")});
    for (const bool shift : {false, true}) {
        for (const int keyCode : {WXK_MENU, WXK_WINDOWS_MENU, WXK_F10}) {
            wxKeyEvent key = keyEvent(wxEVT_KEY_DOWN, keyCode, shift);
            const bool taken = field().takeKey(key);
            EXPECT_EQ(taken, keyCode == WXK_F10 && !shift) << "key code " << keyCode << " shift " << shift;
        }
    }
}

// Opened from the keyboard, the menu opens under the field that has the focus; opened by the mouse, where it
// was clicked. The pointer is left far off the field, as in German, where the menu once opened over the
// "Simulated devices" window.
TEST_F(KeyChooserTest, TheContextMenuOpensUnderTheFieldFromTheKeyboardAndAtTheClickFromTheMouse) {
    openWindow({programmable("4711")});
    KeyField& keyField = field();
    const wxRect fieldOnScreen = keyField.GetScreenRect();
    wxContextMenuEvent fromKeyboard(wxEVT_CONTEXT_MENU, keyField.GetId(), wxDefaultPosition);

    const wxPoint keyboardPoint = keyField.ClientToScreen(keyField.contextMenuPosition(fromKeyboard.GetPosition()));
    // Within the field's border of its lower-left corner.
    EXPECT_NEAR(keyboardPoint.x, fieldOnScreen.GetLeft(), 2);
    EXPECT_NEAR(keyboardPoint.y, fieldOnScreen.GetBottom(), 2);

    const wxPoint click = fieldOnScreen.GetTopLeft() + wxPoint(5, 7);
    EXPECT_EQ(keyField.ClientToScreen(keyField.contextMenuPosition(click)), click);
}

TEST_F(KeyChooserTest, F13ChosenFromTheListIsProgrammedAndVerified) {
    openWindow({programmable("4711"), programmable("815")});
    ListVisit visit;
    wxTEST_DIALOG(clickMenuEntry(chooseLabel(Language::English)), ChooseFromList(wxS("F13"), kUsageF13, visit));

    programAndConfirm();

    const KeyAssignment written{kUsageF13, 0, false};
    EXPECT_EQ(device(0).assignment(), written);
    EXPECT_EQ(device(1).assignment(), written);
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(rowText(access().deviceList(), 1), "verified");
}

} // namespace
} // namespace zelvo
