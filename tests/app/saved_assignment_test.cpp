/*
 * Checks saving and opening a key assignment through the real window. The fixture gives each test
 * its own temporary folder on top of the simulated devices of WindowTest. The tests write a file
 * from the window or straight through writeAssignmentFile, open it again, and compare the key
 * fields, the modifier boxes and, after a run, what the emulated devices hold. Cancelled dialogs
 * and refused files must leave the fields as they were.
 */
#include "window_test_support.h"

#include "assignment_file.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace zelvo {
namespace {

// HID usage of the key labelled q, the low byte of the release slot in kExample.
constexpr std::uint8_t kUsageQ = 0x14;

class SavedAssignmentTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The clock count in the name keeps the folders of separate test runs apart.
        folder = std::filesystem::temp_directory_path() /
                 ("zelvo-window-assignment-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The window goes first, so it is closed before the folder its files lie in is removed.
        WindowTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    // The path goes through UTF-8, so a temporary folder with non-ASCII characters in its name
    // still arrives intact.
    wxString file(const char* name) const { return wxString::FromUTF8((folder / name).u8string()); }

    // Ctrl+Shift+F13 on press, AltGr+q on release, repeating.
    void showExampleAssignment() {
        // These settings must stay in step with kExample, which the tests compare the programmed
        // devices against.
        access().pressModifier(kControlBox).SetValue(true);
        access().pressModifier(kShiftBox).SetValue(true);
        chooseKey(access().pressField(), kUsageF13);
        access().releaseModifier(kAltGrBox).SetValue(true);
        chooseKey(access().releaseField(), kUsageQ);
        access().repeatBox().SetValue(true);
    }

    std::filesystem::path folder;
};

// Each slot holds the modifier bits in the high byte and the key usage in the low byte. 0x0368 is
// Ctrl (0x01) plus Shift (0x02) with F13 (0x68); 0x4014 is AltGr (0x40) with q (0x14).
const KeyAssignment kExample{0x0368, 0x4014, true};

TEST_F(SavedAssignmentTest, ASavedAssignmentOpensAgainAndProgramsTheSameInEveryDevice) {
    openWindow({programmable("4711")});
    showExampleAssignment();
    ASSERT_TRUE(access().saveAssignment(file("pedal.json")));
    frame->Destroy();
    // Destroy only schedules the deletion, so events are pumped until the frame reference turns
    // null; only then is a second window opened.
    ASSERT_TRUE(pumpEventsUntil([this] { return !frame; }));

    openWindow({programmable("815"), programmable("4712")});
    ASSERT_TRUE(access().openAssignment(file("pedal.json")));
    EXPECT_EQ(access().pressField().usage, kUsageF13);
    EXPECT_EQ(access().releaseField().usage, kUsageQ);
    EXPECT_TRUE(access().pressModifier(kControlBox).GetValue());
    EXPECT_TRUE(access().pressModifier(kShiftBox).GetValue());
    EXPECT_TRUE(access().releaseModifier(kAltGrBox).GetValue());
    EXPECT_TRUE(access().repeatBox().GetValue());
    EXPECT_TRUE(access().programButton().IsEnabled()) << "an opened assignment can be programmed at once";

    programAndConfirm();

    // The fixture's paths keep growing across windows: index 0 is still 4711 of the closed window,
    // so 815 and 4712 are 1 and 2.
    EXPECT_EQ(device(1).assignment(), kExample);
    EXPECT_EQ(device(2).assignment(), kExample);
    // The command line reads the same file into the same assignment.
    EXPECT_EQ(readAssignmentFile((folder / "pedal.json").u8string()).assignment, kExample);
}

// Opening replaces the whole assignment: a slot the file leaves empty is cleared in the window too.
TEST_F(SavedAssignmentTest, OpeningClearsWhatTheFileLeavesEmpty) {
    std::string error;
    // 0x0004 is the key A without modifiers; the 0 leaves the release slot empty.
    ASSERT_TRUE(writeAssignmentFile((folder / "press-only.json").u8string(), {0x0004, 0, false}, error)) << error;
    openWindow({programmable("4711")});
    showExampleAssignment();

    ASSERT_TRUE(access().openAssignment(file("press-only.json")));

    EXPECT_EQ(access().pressField().usage, kUsageA);
    EXPECT_FALSE(access().pressModifier(kControlBox).GetValue());
    EXPECT_FALSE(access().pressModifier(kShiftBox).GetValue());
    EXPECT_EQ(access().releaseField().usage, 0);
    EXPECT_FALSE(access().releaseModifier(kAltGrBox).GetValue());
    EXPECT_FALSE(access().repeatBox().GetValue());
}

// Records what a file dialog asked and cancels it.
class CancelFileDialog : public wxExpectModalBase<wxFileDialog, CancelFileDialog> {
public:
    CancelFileDialog(wxString& title, long& style) : title(&title), style(&style) {}

protected:
    // The method is const, so the results leave through pointers to the caller's variables.
    int OnInvoked(wxFileDialog* dialog) const override {
        *title = dialog->GetMessage();
        *style = dialog->GetWindowStyle();
        return wxID_CANCEL;
    }

private:
    wxString* title;
    long* style;
};

TEST_F(SavedAssignmentTest, TheFileMenuAsksForTheFileAndACancelChangesNothing) {
    openWindow({programmable("4711")}, Language::German);
    showExampleAssignment();
    wxString title;
    long style = 0;
    // Both dialogs write into the same two variables, so each call's expectations must follow it
    // directly.
    wxTEST_DIALOG(access().chooseMenuEntry(kIdOpenAssignment), CancelFileDialog(title, style));
    EXPECT_EQ(title, wxString::FromUTF8("Belegung öffnen"));
    EXPECT_TRUE(style & wxFD_OPEN);
    wxTEST_DIALOG(access().chooseMenuEntry(kIdSaveAssignment), CancelFileDialog(title, style));
    EXPECT_EQ(title, "Belegung speichern");
    EXPECT_TRUE(style & wxFD_OVERWRITE_PROMPT) << "an existing file is replaced only when the user agrees";
    EXPECT_EQ(access().pressField().usage, kUsageF13);
    EXPECT_TRUE(access().repeatBox().GetValue());
}

struct RefusedFileCase {
    const char* why;
    std::string content;
    const char* messageStart;
};

TEST_F(SavedAssignmentTest, ARefusedFileSaysWhyAndChangesNothing) {
    const std::string good = assignmentJson(kExample);
    std::string newer = good;
    // The searched text is 12 characters long, so only the version number changes. Were it not
    // found, replace would throw and end the test.
    newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 7");
    const RefusedFileCase cases[] = {
        {"truncated", good.substr(0, 40), "The file \"bad.json\" is damaged or incomplete."},
        {"foreign", R"({"profiles": []})", "The file \"bad.json\" is not a zelvo assignment."},
        {"newer", newer,
         "The file \"bad.json\" was written by a newer version of this program (format 7). This version reads "
         "format 2."},
    };
    openWindow({programmable("4711")});
    // A press key unlike the one in kExample shows whether a refused file got through to the
    // fields.
    chooseKey(access().pressField(), kUsageA);
    for (const RefusedFileCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the window reads it; trunc drops the previous case's bytes.
        std::ofstream(folder / "bad.json", std::ios::binary | std::ios::trunc) << c.content;
        ShownMessage shown;
        // Starts as true, so the check below passes only if openAssignment really returned false.
        bool taken = true;
        wxTEST_DIALOG(taken = access().openAssignment(file("bad.json")), ExpectMessageBox(shown));
        EXPECT_FALSE(taken);
        EXPECT_TRUE(shown.message.StartsWith(wxString::FromUTF8(c.messageStart))) << shown.message;
        EXPECT_EQ(shown.caption, "Open assignment");
        EXPECT_TRUE(shown.style & wxICON_WARNING);
        EXPECT_EQ(access().pressField().usage, kUsageA);
        EXPECT_EQ(access().releaseField().usage, 0);
        EXPECT_FALSE(access().repeatBox().GetValue());
    }
}

} // namespace
} // namespace zelvo
