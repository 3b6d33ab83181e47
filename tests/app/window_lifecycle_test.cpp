#include "window_test_support.h"

#include <wx/button.h>

#include <functional>

namespace zelvo {
namespace {

class WindowLifecycleTest : public WindowTest {};

// The ways a user ends the program; each destroys the window.
struct CloseWay {
    const char* name;
    std::function<void(MainFrameTestAccess, MainFrame&)> close;
};

void PrintTo(const CloseWay& way, std::ostream* out) {
    *out << way.name;
}

class ClosingWindowLifecycleTest : public WindowLifecycleTest, public testing::WithParamInterface<CloseWay> {};

TEST_P(ClosingWindowLifecycleTest, EndsTheWindow) {
    openWindow({programmable("4711")});
    GetParam().close(access(), *frame);
    // A window that refuses to close, as Close(false) allows, keeps `frame` set; the wait then
    // gives up after its default five seconds and the test fails.
    EXPECT_TRUE(pumpEventsUntil([this] { return !frame; }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingWindowLifecycleTest,
    testing::Values(CloseWay{"CloseButton", [](MainFrameTestAccess window, MainFrame&) { window.clickClose(); }},
                    CloseWay{"QuitMenu",
                             [](MainFrameTestAccess, MainFrame& frame) {
                                 wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
                                 quit.SetEventObject(&frame);
                                 frame.ProcessWindowEvent(quit);
                             }},
                    CloseWay{"TitleBar", [](MainFrameTestAccess, MainFrame& frame) { frame.Close(false); }}),
    [](const testing::TestParamInfo<CloseWay>& info) { return info.param.name; });

// The program's start: the bare frame reaches the screen first; once the event loop turns it is the whole
// window, with its devices listed, its menus and its controls, and a writer lock given before then holds.
TEST_F(WindowLifecycleTest, AFrameWhoseControlsFollowBecomesTheWholeWindowOnceTheLoopTurns) {
    auto backend = std::make_unique<SimulatedHidBackend>(clock);
    backend->plugIn(programmable("4711"));
    frame = new MainFrame(Language::German, std::move(backend), MainFrame::Build::ControlsOnceRunning);
    frame->setWriterLock("");
    frame->Show();
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
    EXPECT_TRUE(frame->GetChildren().empty());
    ASSERT_TRUE(pumpEventsUntil([this] { return frame->GetMenuBar() != nullptr; }));
    EXPECT_EQ(access().deviceList().GetItemCount(), 1);
    EXPECT_EQ(access().programButton().GetLabel(), wxText(Text::Program, Language::German));
    EXPECT_TRUE(access().timerRunning());
    EXPECT_TRUE(access().rootPanel().IsShown());
    EXPECT_EQ(access().rootPanel().GetSize(), frame->GetClientSize());
}

TEST_F(WindowLifecycleTest, QuitCarriesCtrlQ) {
    openWindow({programmable("4711")});
    wxMenuItem* quit = access().menuBar().FindItem(wxID_EXIT);
    ASSERT_NE(quit, nullptr);
    wxAcceleratorEntry* accelerator = quit->GetAccel();
    ASSERT_NE(accelerator, nullptr);
    EXPECT_EQ(accelerator->GetFlags(), wxACCEL_CTRL);
    EXPECT_EQ(accelerator->GetKeyCode(), 'Q');
    // GetAccel() creates a new entry that belongs to the caller. The checks above it are EXPECTs,
    // so a failure there still reaches this line.
    delete accelerator;
}

// The product name is the same in both languages; version and build come from the release.
TEST_F(WindowLifecycleTest, AboutNamesTheProductVersionAndBuild) {
    for (Language language : {Language::English, Language::German}) {
        openWindow({}, language);
        const wxAboutDialogInfo about = access().aboutInfo();
        EXPECT_EQ(about.GetName(), "zelvo Konfigurator");
        EXPECT_EQ(about.GetVersion(), "2026.1.0 (Build 46)");
        EXPECT_EQ(about.GetDescription(), wxText(Text::AboutDescription, language));
        EXPECT_EQ(about.GetWebSiteURL(), "https://www.zelvo.de");
        // The English window has to be gone before the next round: openWindow() reassigns `frame`,
        // and TearDown() destroys only the window it refers to last.
        frame->Destroy();
        pumpEventsUntil([this] { return !frame; });
    }
}

} // namespace
} // namespace zelvo
