/*
 * Builds the menu bar and the contents of the main window, and answers the About, website and
 * access-setup commands. buildLayout stacks the sections from top to bottom in one vertical sizer
 * and stores the controls in members that the rest of MainFrame works on. It has to finish before
 * the window is fitted or the device list is refreshed. The command handlers and the info symbols
 * check runInProgress when they are used, so they do nothing while a programming run is under way.
 */
#include "main_frame.h"

#include "app_icons.h"
#include "feature_texts.h"
#include "info_symbol.h"
#include "key_field.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <functional>

namespace zelvo {
namespace {

constexpr int kDeviceListHeightDip = 118;
constexpr int kAboutIconSize = 64;
constexpr const char* kCopyright = "\xC2\xA9 2026 zelvo";

wxString versionWithBuild() {
    return wide(kVersion) + wxString::Format(wxS(" (Build %d)"), kBuildNumber);
}

} // namespace

// Menu items carry only ids; the handlers are bound separately. The menu bar takes ownership of
// the menus and the frame that of the menu bar, so nothing is deleted here.
void MainFrame::buildMenuBar() {
    auto* fileMenu = new wxMenu;
    fileMenu->Append(kIdOpenAssignment, wide(featureText(FeatureText::MenuOpenAssignment, language)));
    fileMenu->Append(kIdSaveAssignment, wide(featureText(FeatureText::MenuSaveAssignment, language)));
    fileMenu->AppendSeparator();
    // The tab separates the label from the accelerator, which wxWidgets registers from this text;
    // on macOS it maps Ctrl to the Command key.
    fileMenu->Append(wxID_EXIT, wide(text(Text::MenuQuit, language)) + wxS("\tCtrl+Q"));
    auto* helpMenu = new wxMenu;
    helpMenu->Append(kIdWebsite, wide(text(Text::MenuWebsite, language)));
    helpMenu->Append(kIdCopyDiagnostics, wide(featureText(FeatureText::MenuCopyDiagnostics, language)));
    helpMenu->AppendSeparator();
    helpMenu->Append(wxID_ABOUT, wide(text(Text::MenuAbout, language)));

    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, wide(text(Text::MenuFile, language)));
    menuBar->Append(helpMenu, wide(text(Text::MenuHelp, language)));
    SetMenuBar(menuBar);
}

void MainFrame::buildLayout() {
    // Borders and spacers are device-independent pixels, so the margins grow with the fonts on a high-DPI screen.
    rootPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    // Tests runInProgress at the click, not while the layout is built. The info symbols keep
    // copies of this lambda, so it captures only the frame, which outlives them.
    const auto showInfo = [this](Text message, Text caption) {
        if (runInProgress) {
            return;
        }
        wxMessageBox(plain(text(message, language)), wide(text(caption, language)), wxOK | wxICON_INFORMATION,
                     this);
    };

    // Captures locals by reference, which is fine only because it is called within buildLayout and
    // never stored. Returns the box sizer; its contents must be children of GetStaticBox().
    const auto addSection = [&](const wxString& title, bool withInfo) -> wxStaticBoxSizer* {
        auto* heading = new wxStaticText(rootPanel, wxID_ANY, title);
        if (withInfo) {
            auto* headingRow = new wxBoxSizer(wxHORIZONTAL);
            headingRow->Add(heading, 0, wxALIGN_CENTER_VERTICAL);
            headingRow->Add(new InfoSymbol(rootPanel, plain(text(Text::ModifierHelpTooltip, language)),
                                           [showInfo] { showInfo(Text::ModifierHelpText, Text::ModifierHelpTitle); }),
                            0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
            mainSizer->Add(headingRow, 0, wxLEFT | wxRIGHT, FromDIP(12));
        } else {
            mainSizer->Add(heading, 0, wxLEFT | wxRIGHT, FromDIP(12));
        }
        mainSizer->AddSpacer(FromDIP(6));
        // The box has no title of its own because the heading is a separate text above it, which
        // leaves room for an info symbol beside the heading.
        auto* box = new wxStaticBoxSizer(wxVERTICAL, rootPanel, wxString());
        mainSizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
        return box;
    };

    // Fills the caller's member array and field pointer through references, so one lambda serves
    // both the press and the release row.
    const auto addKeyRow = [this](wxWindow* parent, ModifierBoxes& boxes, KeyField*& field) -> wxSizer* {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // Box i stands for kModifierOrder[i]; code that reads or sets the boxes has to use the
            // same order.
            const auto bit = static_cast<ModifierBit>(kModifierOrder[i]);
            boxes[i] = new wxCheckBox(parent, wxID_ANY, wide(modifierLabel(bit, platform, language)));
            row->Add(boxes[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
        }
        field = new KeyField(parent, language);
        // The same stamp object the backend wrapper was built with, so the field can recognise a
        // pedal's own key event even when it arrives before the report.
        field->deviceReportStamp = deviceReportStamp;
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
        return row;
    };

    introText = new wxStaticText(rootPanel, wxID_ANY, plain(text(Text::ConnectDevices, language)));
    mainSizer->Add(introText, 0, wxALL, FromDIP(12));

    wxStaticBoxSizer* pressBox = addSection(plain(text(Text::OnPress, language)), true);
    pressBox->Add(addKeyRow(pressBox->GetStaticBox(), pressModifiers, pressField), 0, wxEXPAND | wxALL, FromDIP(8));
    repeatBox = new wxCheckBox(pressBox->GetStaticBox(), wxID_ANY, plain(text(Text::RepeatWhileHeld, language)));
    pressBox->Add(repeatBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    mainSizer->AddSpacer(FromDIP(12));

    const wxString releaseTitle =
        plain(text(Text::OnRelease, language)) + wxS(" ") + plain(text(Text::Optional, language));
    wxStaticBoxSizer* releaseBox = addSection(releaseTitle, false);
    releaseBox->Add(addKeyRow(releaseBox->GetStaticBox(), releaseModifiers, releaseField), 0, wxEXPAND | wxALL,
                    FromDIP(8));
    // Set only now because addKeyRow has just created both fields. programButton is still null at
    // this point, so these callbacks must not run before the layout is complete.
    pressField->onChange = [this] { updateProgramButton(); };
    releaseField->onChange = [this] { updateProgramButton(); };
    mainSizer->AddSpacer(FromDIP(12));

    auto* countRow = new wxBoxSizer(wxHORIZONTAL);
    countText = new wxStaticText(rootPanel, wxID_ANY, plain(text(Text::NoDevicesConnected, language)));
    countRow->Add(countText, 0, wxALIGN_CENTER_VERTICAL);
    infoIcon = new InfoSymbol(rootPanel, plain(text(Text::DetectionHint, language)),
                              [showInfo] { showInfo(Text::DetectionHint, Text::WindowTitle); });
    countRow->Add(infoIcon, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
    mainSizer->Add(countRow, 0, wxLEFT | wxRIGHT, FromDIP(12));

    // 118 device-independent pixels become 177 at 150 % scaling. The same value is set as the
    // minimum below, so the sizer cannot squeeze the list when space is short.
    const int listHeight = FromDIP(kDeviceListHeightDip);
    deviceList = new wxListCtrl(rootPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, listHeight),
                                wxLC_REPORT | wxLC_SINGLE_SEL);
    deviceList->SetMinSize(wxSize(-1, listHeight));
    // The columns take 60 + 660 = 720 of the 756 that remain of the 780 wide window after two
    // borders of 12, which leaves 36 for the frame's edges and a scroll bar.
    deviceList->AppendColumn(wxS("#"), wxLIST_FORMAT_LEFT, FromDIP(60));
    deviceList->AppendColumn(plain(text(Text::DeviceColumn, language)), wxLIST_FORMAT_LEFT, FromDIP(660));
    // The only item in the main sizer with a proportion above 0, so extra height goes to the list
    // when the window grows.
    mainSizer->Add(deviceList, 1, wxEXPAND | wxALL, FromDIP(12));

    wxStaticBoxSizer* checkBox = addSection(plain(text(Text::Check, language)), false);
    // Kept because the live line rewraps and the settings button comes and goes later;
    // layoutCheckArea lays this sizer out again.
    checkSizer = checkBox;
    // Starts with the text and colour that resetLiveCheck restores.
    liveLabel = new wxStaticText(checkBox->GetStaticBox(), wxID_ANY, plain(text(Text::CheckHint, language)));
    liveLabel->SetForegroundColour(hintColour());
    checkBox->Add(liveLabel, 0, wxALL, FromDIP(8));
#ifdef __linux__
    const Text settingsLabel = Text::ShowAccessSetup;
#else
    const Text settingsLabel = Text::OpenSystemSettings;
#endif
    settingsButton = new wxButton(checkBox->GetStaticBox(), kIdOpenSettings, plain(text(settingsLabel, language)));
    // A hidden control takes no room in its sizer, so the fitted window height leaves it out.
    // setSettingsButtonVisible shows it when input access is refused.
    settingsButton->Hide();
    checkBox->Add(settingsButton, 0, wxLEFT | wxBOTTOM, FromDIP(8));

    // The range is 100, so progress is given in percent; hidden here like the settings button.
    progressGauge = new wxGauge(rootPanel, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, FromDIP(8)), wxGA_HORIZONTAL);
    progressGauge->Hide();
    mainSizer->Add(progressGauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    // Takes up the free width and so pushes both buttons to the right edge.
    buttonRow->AddStretchSpacer(1);
    programButton = new wxButton(rootPanel, kIdProgram, plain(text(Text::Program, language)));
    buttonRow->Add(programButton, 0, wxRIGHT, FromDIP(8));
    buttonRow->Add(new wxButton(rootPanel, wxID_CLOSE, plain(text(Text::Close, language))), 0);
    mainSizer->Add(buttonRow, 0, wxEXPAND | wxALL, FromDIP(12));

    // Hands the whole sizer tree to the panel, which owns it from here on. The screen reader names
    // come last, when every control exists.
    rootPanel->SetSizer(mainSizer);
    nameControlsForScreenReaders();
}

// The boxes and the browser below would run an event loop of their own inside the run's yield and hold the
// lamp sequence still; a device abandons a reception that stalls. During a run they are refused quietly, the
// way a second Program is.
void MainFrame::onAbout(wxCommandEvent&) {
    if (runInProgress) {
        return;
    }
    wxAboutBox(aboutInfo(), this);
}

wxAboutDialogInfo MainFrame::aboutInfo() const {
    wxAboutDialogInfo info;
    info.SetName(wide("zelvo Konfigurator"));
    info.SetVersion(versionWithBuild());
    info.SetDescription(plain(text(Text::AboutDescription, language)));
    info.SetCopyright(plain(kCopyright));
    info.SetWebSite(wide(kWebsite), plain(text(Text::WebsiteLabel, language)));
    // Without an icon of its own GTK's About box shows the "missing image" symbol.
    const wxIconBundle icons = applicationIcons();
    if (!icons.IsEmpty()) {
        // The size is scaled for the monitor: 64 becomes 96 at 150 %.
        info.SetIcon(icons.GetIcon(FromDIP(wxSize(kAboutIconSize, kAboutIconSize))));
    }
    return info;
}

void MainFrame::onWebsite(wxCommandEvent&) {
    if (runInProgress) {
        return;
    }
    wxLaunchDefaultBrowser(wide(kWebsite));
}

// Access to key input comes from different places: a macOS permission with its settings page, on Linux a udev
// rule and the session at the local seat.
void MainFrame::onOpenSettings(wxCommandEvent&) {
    // Nothing waits for the user's change here. While access is refused, the timer repeats
    // checkInputAccess, which hides the button once access and listening both succeed.
    if (runInProgress) {
        return;
    }
#ifdef __WXMAC__
    // Runs asynchronously so that the window stays responsive while the settings page opens.
    wxExecute(wxS("open \"x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent\""),
              wxEXEC_ASYNC);
#elif defined(__linux__)
    // There is no settings page for device access: the steps are what helps, with the commands to copy.
    wxMessageBox(plain(text(Text::AccessSetupLinux, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_INFORMATION, this);
#else
    // Elsewhere `open` is some other program (openvt on Debian) and there is no settings page for device
    // access: the product's site explains how to grant it.
    wxLaunchDefaultBrowser(wide(kWebsite));
#endif
}

} // namespace zelvo
