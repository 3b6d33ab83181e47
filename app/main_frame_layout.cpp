/*
 * Creates the main window's controls on one panel and stacks them from top to bottom in nested
 * sizers. What later code needs is stored in `controls`, from which buildControls hands each
 * concern its share, so the layout has to run before those concerns are made. The info symbols get
 * their callbacks here; bindEvents connects the buttons and the list afterwards.
 */
#include "main_frame.h"

#include "info_symbol.h"
#include "key_field.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <functional>

namespace zelvo {
namespace {

// Serves as both the initial and the minimum height of the list, so it counts in the best size
// from which fitToContent takes the window's height.
constexpr int kDeviceListHeightDip = 118;

} // namespace

// The windows belong to their parents, which delete them; the pointers in `controls` own nothing.
// Creation order is also the default Tab order, so moving a block changes the keyboard's way
// through the window.
void MainFrame::buildLayout() {
    // Borders and spacers are device-independent pixels, so the margins grow with the fonts on a high-DPI screen.
    wxPanel* rootPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    controls.rootPanel = rootPanel;
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    // The title is a text of its own above an untitled box, which leaves room for a symbol beside
    // it. The returned box is already in the main sizer; the caller only fills it. One section at
    // most may ask for the symbol, since a second would overwrite `controls.modifierInfo` and the
    // first would stay enabled during a run.
    const auto addSection = [&](const wxString& title, bool withInfo) -> wxStaticBoxSizer* {
        auto* heading = new wxStaticText(rootPanel, wxID_ANY, title);
        if (withInfo) {
            auto* headingRow = new wxBoxSizer(wxHORIZONTAL);
            headingRow->Add(heading, 0, wxALIGN_CENTER_VERTICAL);
            // The click comes long after buildLayout has returned, so the callback captures `this`
            // and none of the locals.
            controls.modifierInfo =
                new InfoSymbol(rootPanel, plain(text(Text::ModifierHelpTooltip, language)),
                               [this] { showInfo(Text::ModifierHelpText, Text::ModifierHelpTitle); });
            headingRow->Add(controls.modifierInfo, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
            mainSizer->Add(headingRow, 0, wxLEFT | wxRIGHT, FromDIP(12));
        } else {
            mainSizer->Add(heading, 0, wxLEFT | wxRIGHT, FromDIP(12));
        }
        mainSizer->AddSpacer(FromDIP(6));
        auto* box = new wxStaticBoxSizer(wxVERTICAL, rootPanel, wxString());
        mainSizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
        return box;
    };

    // Writes the new controls through its reference parameters into the caller's struct; box i
    // stands for kModifierOrder[i]. The returned row is in no sizer yet, so the caller must add
    // it.
    const auto addKeyRow = [this](wxWindow* parent, ModifierBoxes& boxes, KeyField*& field) -> wxSizer* {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const auto bit = static_cast<ModifierBit>(kModifierOrder[i]);
            boxes[i] = new wxCheckBox(parent, wxID_ANY, wide(modifierLabel(bit, platform, language)));
            row->Add(boxes[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
        }
        field = new KeyField(parent, language);
        // The same stamp object the constructor gave the backend, so the fields and the backend
        // share one.
        field->deviceReportStamp = deviceReportStamp;
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
        return row;
    };

    KeyRows::Controls& keys = controls.keyRows;
    controls.introText = new wxStaticText(rootPanel, wxID_ANY, plain(text(Text::ConnectDevices, language)));
    mainSizer->Add(controls.introText, 0, wxALL, FromDIP(12));

    // Whose setup the key rows below edit, its pedal count, and which of its pedals.
    auto* setupRow = new wxBoxSizer(wxHORIZONTAL);
    // The choice is created without entries that could give it a width, so a minimum reserves the
    // room; -1 leaves the height to the control.
    const auto addChoice = [&](Text label, wxChoice*& choice, int minWidthDip) {
        setupRow->Add(new wxStaticText(rootPanel, wxID_ANY, plain(text(label, language))), 0,
                      wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
        choice = new wxChoice(rootPanel, wxID_ANY);
        choice->SetMinSize(wxSize(FromDIP(minWidthDip), -1));
        setupRow->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(16));
    };
    addChoice(Text::SetupFor, controls.setups.target, 260);
    addChoice(Text::PedalCountLabel, controls.setups.pedalCount, 60);
    addChoice(Text::PedalChooserLabel, controls.setups.pedal, 60);
    mainSizer->Add(setupRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));

    wxStaticBoxSizer* pressBox = addSection(plain(text(Text::OnPress, language)), true);
    pressBox->Add(addKeyRow(pressBox->GetStaticBox(), keys.pressModifiers, keys.pressField), 0, wxEXPAND | wxALL,
                  FromDIP(8));
    keys.repeatBox = new wxCheckBox(pressBox->GetStaticBox(), wxID_ANY, plain(text(Text::RepeatWhileHeld, language)));
    pressBox->Add(keys.repeatBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    mainSizer->AddSpacer(FromDIP(12));

    const wxString releaseTitle =
        plain(text(Text::OnRelease, language)) + wxS(" ") + plain(text(Text::Optional, language));
    wxStaticBoxSizer* releaseBox = addSection(releaseTitle, false);
    releaseBox->Add(addKeyRow(releaseBox->GetStaticBox(), keys.releaseModifiers, keys.releaseField), 0,
                    wxEXPAND | wxALL, FromDIP(8));
    mainSizer->AddSpacer(FromDIP(12));

    auto* countRow = new wxBoxSizer(wxHORIZONTAL);
    controls.countText = new wxStaticText(rootPanel, wxID_ANY, plain(text(Text::NoDevicesConnected, language)));
    countRow->Add(controls.countText, 0, wxALIGN_CENTER_VERTICAL);
    controls.infoIcon = new InfoSymbol(rootPanel, plain(text(Text::DetectionHint, language)),
                                       [this] { showInfo(Text::DetectionHint, Text::WindowTitle); });
    countRow->Add(controls.infoIcon, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
    mainSizer->Add(countRow, 0, wxLEFT | wxRIGHT, FromDIP(12));

    const int listHeight = FromDIP(kDeviceListHeightDip);
    auto* deviceList = new wxListCtrl(rootPanel, wxID_ANY, wxDefaultPosition, wxSize(-1, listHeight),
                                      wxLC_REPORT | wxLC_SINGLE_SEL);
    controls.deviceList = deviceList;
    deviceList->SetMinSize(wxSize(-1, listHeight));
    // The box of a row chooses whether a run writes that device.
    deviceList->EnableCheckBoxes(true);
    // The order of these calls fixes the column indexes, 0 to 4. The widths add up to 60 + 250 +
    // 110 + 60 + 240 = 720, which fits the 780 wide frame less the two margins of 12, 756, with
    // some room for borders and a scroll bar.
    deviceList->AppendColumn(wxS("#"), wxLIST_FORMAT_LEFT, FromDIP(60));
    deviceList->AppendColumn(plain(text(Text::DeviceColumn, language)), wxLIST_FORMAT_LEFT, FromDIP(250));
    deviceList->AppendColumn(plain(text(Text::SerialColumn, language)), wxLIST_FORMAT_LEFT, FromDIP(110));
    deviceList->AppendColumn(plain(text(Text::PedalsColumn, language)), wxLIST_FORMAT_LEFT, FromDIP(60));
    deviceList->AppendColumn(plain(text(Text::HoldsColumn, language)), wxLIST_FORMAT_LEFT, FromDIP(240));
    // The one item of the main sizer with a proportion, so the list takes the extra height when
    // the window grows.
    mainSizer->Add(deviceList, 1, wxEXPAND | wxALL, FromDIP(12));

    LiveCheck::Controls& check = controls.liveCheck;
    wxStaticBoxSizer* checkBox = addSection(plain(text(Text::Check, language)), false);
    check.checkSizer = checkBox;
    check.rootPanel = rootPanel;
    check.liveLabel = new wxStaticText(checkBox->GetStaticBox(), wxID_ANY, plain(text(Text::CheckHint, language)));
    check.liveLabel->SetForegroundColour(hintColour());
    checkBox->Add(check.liveLabel, 0, wxALL, FromDIP(8));
#ifdef __linux__
    const Text settingsLabel = Text::ShowAccessSetup;
#else
    const Text settingsLabel = Text::OpenSystemSettings;
#endif
    check.settingsButton =
        new wxButton(checkBox->GetStaticBox(), kIdOpenSettings, plain(text(settingsLabel, language)));
    // A sizer gives hidden windows no room, so showing the button later needs a new layout;
    // LiveCheck gets the sizer and the panel for that.
    check.settingsButton->Hide();
    checkBox->Add(check.settingsButton, 0, wxLEFT | wxBOTTOM, FromDIP(8));

    // The range of 100 is provisional: writeStarted sets it to the number of states begun before
    // it shows the gauge and lays out the panel again.
    controls.progressGauge =
        new wxGauge(rootPanel, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, FromDIP(8)), wxGA_HORIZONTAL);
    controls.progressGauge->Hide();
    mainSizer->Add(controls.progressGauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    // Pushes both buttons to the right edge, which works because the row itself is added with
    // wxEXPAND.
    buttonRow->AddStretchSpacer(1);
    controls.programButton = new wxButton(rootPanel, kIdProgram, plain(text(Text::Program, language)));
    buttonRow->Add(controls.programButton, 0, wxRIGHT, FromDIP(8));
    controls.closeButton = new wxButton(rootPanel, wxID_CLOSE, plain(text(Text::Close, language)));
    buttonRow->Add(controls.closeButton, 0);
    mainSizer->Add(buttonRow, 0, wxEXPAND | wxALL, FromDIP(12));

    // The panel now owns the main sizer and all those nested in it. fitToContent relies on this,
    // as it asks the panel for its best size.
    rootPanel->SetSizer(mainSizer);
}

} // namespace zelvo
