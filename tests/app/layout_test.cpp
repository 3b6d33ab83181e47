#include "window_test_support.h"

#include "info_symbol.h"

#include "text_conversion.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
#include <stdexcept>

namespace zelvo {
namespace {

// Every text the idle window shows, in creation order. Expected values are the UI text table and the
// modifier labels of the key catalogue, copied here byte for byte so that a wrong identifier shows.
struct WindowTexts {
    Language language;
    const char* title;
    std::vector<const char*> menuTitles;
    std::vector<const char*> menuItems;        // with accelerators as the menu holds them
    std::vector<const char*> visibleLabels;    // static texts, check boxes and buttons that are shown
    std::vector<const char*> columnHeaders;
};

void PrintTo(const WindowTexts& texts, std::ostream* out) {
    *out << (texts.language == Language::German ? "German" : "English");
}

const WindowTexts kWindowTexts[] = {
    {Language::German,
     "zelvo Konfigurator 2026.1.0",
     {"Datei", "Hilfe"},
     {"Belegung öffnen…\tCtrl+O", "Belegung speichern…\tCtrl+S", "Beenden\tCtrl+Q", "zelvo im Web",
      "Diagnoseinformationen kopieren", "Über zelvo Konfigurator"},
     {"Schließe die zu konfigurierenden Geräte an.", "Belegung für", "Pedale", "Pedal", "Beim Drücken",
      "Windows", "Strg", "Alt", "AltGr", "Umschalt", "Taste drücken", "Zeichenwiederholung",
      "Beim Loslassen (optional)", "Windows", "Strg", "Alt", "AltGr", "Umschalt", "Taste drücken",
      "Keine Geräte angeschlossen", "Prüfen", "Drücke ein Gerät, um seine aktuelle Belegung zu sehen.",
      "Programmieren", "Schließen"},
     {"#", "Gerät", "Seriennummer", "Pedale", "Belegung"}},
    {Language::English,
     "zelvo Configurator 2026.1.0",
     {"File", "Help"},
     {"Open assignment…\tCtrl+O", "Save assignment…\tCtrl+S", "Quit\tCtrl+Q", "zelvo on the web",
      "Copy diagnostic information", "About zelvo Configurator"},
     {"Connect the devices you want to configure.", "Setup for", "Pedals", "Pedal", "On press",
      "Win", "Ctrl", "Alt", "AltGr", "Shift", "Press a key", "Repeat while held",
      "On release (optional)", "Win", "Ctrl", "Alt", "AltGr", "Shift", "Press a key",
      "No devices connected", "Check", "Press a device to see its current configuration.",
      "Program", "Close"},
     {"#", "Device", "Serial", "Pedals", "Holds"}},
};

void collectShownLabels(const wxWindow& window, std::vector<wxString>& labels) {
    for (const wxWindow* child : window.GetChildren()) {
        if (!child->IsShown()) {
            continue;
        }
        if (dynamic_cast<const wxStaticText*>(child) || dynamic_cast<const wxCheckBox*>(child) ||
            dynamic_cast<const wxButton*>(child)) {
            labels.push_back(wxControl::RemoveMnemonics(child->GetLabel()));
        }
        collectShownLabels(*child, labels);
    }
}

std::vector<wxString> asWx(const std::vector<const char*>& texts) {
    std::vector<wxString> converted;
    for (const char* t : texts) {
        converted.push_back(wxString::FromUTF8(t));
    }
    return converted;
}

class WindowLayoutTest : public WindowTest, public testing::WithParamInterface<WindowTexts> {};

TEST_P(WindowLayoutTest, ShowsEveryTextInTheWindowsLanguage) {
    const WindowTexts& expected = GetParam();
    MainFrame& window = openWindow(std::vector<EmulatedDeviceSpec>{}, expected.language);

    EXPECT_EQ(window.GetTitle(), wxString::FromUTF8(expected.title));

    wxMenuBar* menuBar = window.GetMenuBar();
    ASSERT_NE(menuBar, nullptr);
    std::vector<wxString> menuTitles;
    std::vector<wxString> menuItems;
    for (std::size_t m = 0; m < menuBar->GetMenuCount(); ++m) {
        menuTitles.push_back(menuBar->GetMenuLabelText(m));
        for (const wxMenuItem* item : menuBar->GetMenu(m)->GetMenuItems()) {
            if (!item->IsSeparator()) {
                menuItems.push_back(item->GetItemLabel());
            }
        }
    }
    EXPECT_EQ(menuTitles, asWx(expected.menuTitles));
    EXPECT_EQ(menuItems, asWx(expected.menuItems));

    std::vector<wxString> labels;
    collectShownLabels(window, labels);
    EXPECT_EQ(labels, asWx(expected.visibleLabels));

    wxListCtrl& list = access().deviceList();
    std::vector<wxString> headers;
    for (int c = 0; c < list.GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        list.GetColumn(c, column);
        headers.push_back(column.GetText());
    }
    EXPECT_EQ(headers, asWx(expected.columnHeaders));
}

// A control smaller than its best size, or reaching out of its parent, cuts off its text. Fixed sizes given
// in physical pixels do exactly that once the fonts grow with the screen's DPI. The device list scrolls its
// rows instead and is left out.
void collectClippedControls(const wxWindow& parent, std::vector<wxString>& clipped) {
    const wxRect inside(parent.GetClientSize());
    for (const wxWindow* child : parent.GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel() || child->IsKindOf(wxCLASSINFO(wxListCtrl))) {
            continue;
        }
        const wxSize size = child->GetSize();
        const wxSize best = child->GetBestSize();
        if (size.x < best.x || size.y < best.y || !inside.Contains(child->GetRect())) {
            clipped.push_back(wxString::Format(wxS("%s \"%s\" %dx%d at (%d,%d), best %dx%d, parent %dx%d"),
                                               child->GetClassInfo()->GetClassName(), child->GetLabel(), size.x,
                                               size.y, child->GetPosition().x, child->GetPosition().y, best.x,
                                               best.y, inside.width, inside.height));
        }
        collectClippedControls(*child, clipped);
    }
}

TEST_P(WindowLayoutTest, NoControlIsClipped) {
    MainFrame& window = openWindow(std::vector<EmulatedDeviceSpec>{}, GetParam().language);
    std::vector<wxString> clipped;
    collectClippedControls(window, clipped);
    EXPECT_EQ(clipped, std::vector<wxString>{}) << "at " << window.GetDPI().y << " DPI";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowLayoutTest, testing::ValuesIn(kWindowTexts));

class WindowShapeTest : public WindowTest {};

TEST_F(WindowShapeTest, GaugeAndSettingsButtonTakeNoSpaceUntilNeeded) {
    openWindow(std::vector<EmulatedDeviceSpec>{});
    EXPECT_FALSE(access().progressGauge().IsShown());
    EXPECT_FALSE(access().settingsButton().IsShown());
    EXPECT_FALSE(access().programButton().IsEnabled());
}

TEST_F(WindowShapeTest, ExtraHeightGoesToTheDeviceListAndWidthToTheKeyFields) {
    MainFrame& window = openWindow(std::vector<EmulatedDeviceSpec>{});
    const wxSize listBefore = access().deviceList().GetSize();
    const wxSize fieldBefore = access().pressField().GetSize();
    const wxSize boxBefore = access().pressModifier(0).GetSize();

    window.SetSize(window.GetSize() + wxSize(200, 150));
    window.Layout();
    wxTheApp->Yield(true);

    EXPECT_EQ(access().deviceList().GetSize().y - listBefore.y, 150);
    EXPECT_EQ(access().pressField().GetSize().x - fieldBefore.x, 200);
    EXPECT_EQ(access().pressModifier(0).GetSize(), boxBefore);
}

// The info symbols explain in a message box; only the "On press" heading and the count line carry one.
TEST_F(WindowShapeTest, InfoSymbolsExplainInAMessageBox) {
    openWindow(std::vector<EmulatedDeviceSpec>{}, Language::German);
    const auto click = [](wxWindow& symbol) {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(&symbol);
        symbol.ProcessWindowEvent(down);
    };

    ShownMessage detection;
    wxTEST_DIALOG(click(access().infoIcon()), ExpectMessageBox(detection));
    EXPECT_EQ(detection.caption, "zelvo Konfigurator");
    EXPECT_TRUE(detection.message.StartsWith(wxString::FromUTF8("Wird ein Gerät nicht erkannt")));
    EXPECT_TRUE(detection.style & wxICON_INFORMATION);

    std::vector<InfoSymbol*> symbols;
    for (wxWindow* child : access().rootPanel().GetChildren()) {
        if (auto* symbol = dynamic_cast<InfoSymbol*>(child)) {
            symbols.push_back(symbol);
        }
    }
    ASSERT_EQ(symbols.size(), 2u);
    ShownMessage modifiers;
    wxTEST_DIALOG(click(*symbols.front()), ExpectMessageBox(modifiers));
    EXPECT_EQ(modifiers.caption, "Modifier auf macOS und Windows");
    EXPECT_TRUE(modifiers.message.StartsWith("Der Schalter speichert nur"));
}

// One margin as the sizers laid it out, in physical pixels, and the device-independent pixels it is given in.
// Run at 96 and at 192 DPI (scripts/windows-hidpi-test.sh): a border given in physical pixels keeps its size
// at 192 DPI while the fonts and controls double, and this comparison catches it. Measured between the
// rectangles the sizers gave the items (without their borders), so that how a toolkit draws a frame or a
// check box around its content does not count.
struct Margin {
    const char* name;
    int dip;
    std::function<int(MainFrameTestAccess&)> measure;
};

void PrintTo(const Margin& margin, std::ostream* out) {
    *out << margin.name;
}

wxRect laidOut(const wxWindow& window) {
    return window.GetContainingSizer()->GetItem(const_cast<wxWindow*>(&window))->GetRect();
}

// The framed box around a key field: the static box sizer's place in the main sizer.
wxRect laidOutBox(MainFrameTestAccess& a, KeyField& field) {
    wxSizer* boxSizer = field.GetParent()->GetContainingSizer();
    return a.rootPanel().GetSizer()->GetItem(boxSizer)->GetRect();
}

wxWindow& releaseHeading(MainFrameTestAccess& a) {
    const wxString label = wxText(Text::OnRelease, Language::English) + " " + wxText(Text::Optional, Language::English);
    for (wxWindow* child : a.rootPanel().GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) && child->GetLabel() == label) {
            return *child;
        }
    }
    throw std::runtime_error("no release heading");
}

wxWindow& closeButton(MainFrameTestAccess& a) {
    return *a.rootPanel().FindWindow(wxID_CLOSE);
}

// The free pixels between the right edge of `left` and the left edge of `right`, and likewise vertically.
int gapBetween(const wxRect& left, const wxRect& right) {
    return right.x - (left.x + left.width);
}
int gapBelow(const wxRect& upper, const wxRect& lower) {
    return lower.y - (upper.y + upper.height);
}

// Expected values: the borders and spacers that buildLayout and the key field lay out.
const Margin kMargins[] = {
    {"intro text from the left edge (border 12)", 12, [](MainFrameTestAccess& a) { return laidOut(a.introText()).x; }},
    {"intro text from the top edge (border 12)", 12, [](MainFrameTestAccess& a) { return laidOut(a.introText()).y; }},
    {"device list from the left edge (border 12)", 12,
     [](MainFrameTestAccess& a) { return laidOut(a.deviceList()).x; }},
    {"Close button from the right edge (border 12)", 12,
     [](MainFrameTestAccess& a) {
         return a.rootPanel().GetClientSize().x - laidOut(closeButton(a)).GetRight() - 1;
     }},
    {"release heading to its box (spacer 6)", 6,
     [](MainFrameTestAccess& a) { return gapBelow(laidOut(releaseHeading(a)), laidOutBox(a, a.releaseField())); }},
    {"press box to the release heading (spacer 12)", 12,
     [](MainFrameTestAccess& a) { return gapBelow(laidOutBox(a, a.pressField()), laidOut(releaseHeading(a))); }},
    {"Program button to Close button (border 8)", 8,
     [](MainFrameTestAccess& a) { return gapBetween(laidOut(a.programButton()), laidOut(closeButton(a))); }},
    {"modifier box to the next one (border 10)", 10,
     [](MainFrameTestAccess& a) { return gapBetween(laidOut(a.pressModifier(0)), laidOut(a.pressModifier(1))); }},
    {"last modifier box to the key field (borders 10 and 6)", 16,
     [](MainFrameTestAccess& a) { return gapBetween(laidOut(a.pressModifier(4)), laidOut(a.pressField())); }},
    {"key field's label from the field's inner edge (border 8)", 8,
     [](MainFrameTestAccess& a) { return laidOut(KeyFieldTestAccess::keyLabel(a.pressField())).x; }},
};

class WindowMarginTest : public WindowTest, public testing::WithParamInterface<Margin> {};

TEST_P(WindowMarginTest, GrowsWithTheScreensDpi) {
    MainFrame& window = openWindow(std::vector<EmulatedDeviceSpec>{});
    MainFrameTestAccess frameAccess = access();
    EXPECT_EQ(GetParam().measure(frameAccess), window.FromDIP(GetParam().dip)) << "at " << window.GetDPI().y << " DPI";
}

INSTANTIATE_TEST_SUITE_P(MainWindow, WindowMarginTest, testing::ValuesIn(kMargins));

TEST_F(WindowShapeTest, FrameIsNeverNarrowerThanItsCreationWidth) {
    MainFrame& window = openWindow(std::vector<EmulatedDeviceSpec>{});
    EXPECT_GE(window.GetSize().x, window.FromDIP(780));
    EXPECT_EQ(window.GetMinSize(), window.GetSize());
}

} // namespace
} // namespace zelvo
