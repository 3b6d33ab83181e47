#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

namespace {

// A toolkit assertion (including an unexpected or missing message box in wxTEST_DIALOG) fails the test
// instead of opening an assertion dialog nobody can answer.
void failOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " " << message.utf8_str();
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery, at build time) needs no display.
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "The window tests need a display; run them as: xvfb-run -a %s\n", argv[0]);
        return 2;
    }
    wxSetAssertHandler(failOnAssert);
    // Logged errors would otherwise wait in a message box for a user.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The window yields to "the" event loop; wxMSW dispatches only through an active one.
    wxEventLoop loop;
    wxEventLoopActivator activation(&loop);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
