/*
 * Checks the diagnostic report, both as text built from the window and as the clipboard content
 * the menu entry leaves behind. The first test takes a report before and after a programming run
 * in which one device fails, and looks for the expected lines in it. The second reads the
 * clipboard back.
 */
#include "window_test_support.h"

#include "zelvo_version.h"

#include <wx/clipbrd.h>

namespace zelvo {
namespace {


class SupportReportTest : public WindowTest {};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Devices 0 and 1 can be programmed and device 2 is the older one, which takes no part in the run.
// With device 1 silent, the summary therefore reads 1 of 2, although 3 devices are listed.
TEST_F(SupportReportTest, NamesEveryDeviceItsClassificationAndTheLastRunsVerdicts) {
    openWindow({programmable("4711"), programmable("815"), older()});
    const std::string before = supportReportText(access().supportReport());
    EXPECT_TRUE(has(before, "Last run: none\n")) << before;

    device(1).faults().unansweredPayloads = 2;  // both attempts stay unanswered
    chooseKey(access().pressField(), kUsageF13);
    programAndConfirm();
    const std::string report = supportReportText(access().supportReport());

    // Parts that end in a newline also pin the end of their line; those without one match the
    // beginning or middle of a longer line.
    const std::string expectedParts[] = {
        std::string("zelvo Configurator ") + ZELVO_VERSION + " (Build " + std::to_string(ZELVO_BUILD_NUMBER) + ")\n",
        "Operating system: ",
        "Backend: simulated\n",
        "Input access: granted\n",
        "Devices: 3\n",
        "#1 zelvo foot switch\n",
        "serial 4711",
        "classification: modern_programmable (programmable",
        // The older device: its classification and the first of its reasons.
        "classification: legacy_normal_requires_identification (not programmable",
        "    pid 0x0141 with standard keyboard collection\n",
        "  path: " + paths[2] + "\n",
        "  lamp report: lamp state byte: Num Lock bit 0, Caps Lock bit 1, Scroll Lock bit 2\n",
        "Last run: finished, 1 of 2 confirmed\n",
        "  " + paths[0] + " (serial 4711): verified\n",
        "  " + paths[1] + " (serial 815): not-confirmed (no-ack)\n",
    };
    for (const std::string& part : expectedParts) {
        EXPECT_TRUE(has(report, part)) << "missing: " << part << "\nin:\n" << report;
    }
    // The key is what the user chose here, not something typed elsewhere; still, a report needs no keys at all.
    EXPECT_FALSE(has(report, "F13")) << report;
}

TEST_F(SupportReportTest, TheMenuEntryPutsTheReportOnTheClipboard) {
    openWindow({programmable("4711")});
    ShownMessage shown;
    wxTEST_DIALOG(access().chooseMenuEntry(kIdCopyDiagnostics), ExpectMessageBox(shown));
    EXPECT_TRUE(shown.message.StartsWith("The diagnostic information is on the clipboard.")) << shown.message;

    wxTextDataObject copied;
    {
        // The locker holds the clipboard open for this block only and closes it on leaving, even
        // when an assertion returns early. It offers only operator!, hence the double negation
        // below.
        wxClipboardLocker clipboard;
        ASSERT_TRUE(!!clipboard);
        ASSERT_TRUE(wxTheClipboard->GetData(copied));
    }
    const std::string text(copied.GetText().utf8_str());
    EXPECT_TRUE(has(text, "Backend: simulated\n")) << text;
    EXPECT_TRUE(has(text, "#1 zelvo foot switch\n")) << text;
}

} // namespace
} // namespace zelvo
