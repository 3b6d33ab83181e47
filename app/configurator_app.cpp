#include "configurator_app.h"

#include "main_frame.h"
#include "writer_lock.h"

namespace zelvo {

// Defined beside the entry point so that the window library does not depend on a platform backend; the
// demo and the tests hand the frame their own.
MainFrame::MainFrame(Language language, Build build) : MainFrame(language, createHidBackend(), build) {}

// The program takes no command-line options, so the toolkit's own option parsing in wxApp::OnInit is skipped.
bool ConfiguratorApp::OnInit() {
    auto* frame = new MainFrame(detectSystemLanguage(), MainFrame::Build::ControlsOnceRunning);
    frame->setWriterLock(writerLockPlace(false));
    frame->rememberDevicesIn(deviceMemoryPath());
    frame->Show();
    return true;
}

} // namespace zelvo

wxIMPLEMENT_APP(zelvo::ConfiguratorApp);
