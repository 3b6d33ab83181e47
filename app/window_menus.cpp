#include "window_menus.h"

#include "app_icons.h"
#include "live_check.h"
#include "localization.h"
#include "programming_run.h"
#include "text_conversion.h"
#include "window_ids.h"

#include <wx/aboutdlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace zelvo {
namespace {

constexpr int kAboutIconSize = 64;
constexpr const char* kCopyright = "\xC2\xA9 2026 zelvo";

wxString versionWithBuild() {
    return wide(kVersion) + wxString::Format(wxS(" (Build %d)"), kBuildNumber);
}

} // namespace

void installMenuBar(wxFrame& frame, Language language) {
    auto* fileMenu = new wxMenu;
    fileMenu->Append(kIdOpenAssignment, wide(text(Text::MenuOpenAssignment, language)));
    fileMenu->Append(kIdSaveAssignment, wide(text(Text::MenuSaveAssignment, language)));
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, wide(text(Text::MenuQuit, language)) + wxS("\tCtrl+Q"));
    auto* helpMenu = new wxMenu;
    helpMenu->Append(kIdWebsite, wide(text(Text::MenuWebsite, language)));
    helpMenu->Append(kIdCopyDiagnostics, wide(text(Text::MenuCopyDiagnostics, language)));
    helpMenu->AppendSeparator();
    helpMenu->Append(wxID_ABOUT, wide(text(Text::MenuAbout, language)));

    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, wide(text(Text::MenuFile, language)));
    menuBar->Append(helpMenu, wide(text(Text::MenuHelp, language)));
    frame.SetMenuBar(menuBar);
}

WindowMenus::WindowMenus(wxFrame& frame, HidBackend& backend, KeyRows& keyRows, const LiveCheck& liveCheck,
                         const WindowRun& run, Language language)
    : frame(frame), backend(backend), keyRows(keyRows), liveCheck(liveCheck), run(run), language(language) {
    bindCommands();
}

void WindowMenus::onAbout(wxCommandEvent&) {
    wxAboutBox(aboutInfo(), &frame);
}

wxAboutDialogInfo WindowMenus::aboutInfo() const {
    wxAboutDialogInfo info;
    info.SetName(wide("zelvo Konfigurator"));
    info.SetVersion(versionWithBuild());
    info.SetDescription(plain(text(Text::AboutDescription, language)));
    info.SetCopyright(plain(kCopyright));
    info.SetWebSite(wide(kWebsite), plain(text(Text::WebsiteLabel, language)));
    // Without an icon of its own GTK's About box shows the "missing image" symbol.
    const wxIconBundle icons = applicationIcons();
    if (!icons.IsEmpty()) {
        info.SetIcon(icons.GetIcon(frame.FromDIP(wxSize(kAboutIconSize, kAboutIconSize))));
    }
    return info;
}

void WindowMenus::onWebsite(wxCommandEvent&) {
    wxLaunchDefaultBrowser(wide(kWebsite));
}

// Access to key input comes from different places: a macOS permission with its settings page, on Linux a udev
// rule and the session at the local seat.
void WindowMenus::onOpenSettings(wxCommandEvent&) {
#ifdef __WXMAC__
    wxExecute(wxS("open \"x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent\""),
              wxEXEC_ASYNC);
#elif defined(__linux__)
    // There is no settings page for device access: the steps are what helps, with the commands to copy.
    wxMessageBox(plain(text(Text::AccessSetupLinux, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_INFORMATION, &frame);
#else
    // Elsewhere `open` is some other program (openvt on Debian) and there is no settings page for device
    // access: the product's site explains how to grant it.
    wxLaunchDefaultBrowser(wide(kWebsite));
#endif
}

} // namespace zelvo
