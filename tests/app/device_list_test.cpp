/*
 * Opens the application window over emulated devices and checks what the device list, the count
 * line and the Program button show. Each test picks the devices and language in openWindow, then
 * acts through the fixture's simulation or the window's own controls, and reads the widgets back
 * through access(). After plugging, unplugging or ticking a modifier box, the tests call tick()
 * before they look again.
 */
#include "window_test_support.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

namespace zelvo {
namespace {


class DeviceListTest : public WindowTest {};

TEST_F(DeviceListTest, NoDeviceLeavesTheListEmptyAndProgramDisabledWhateverTheKeys) {
    openWindow(std::vector<EmulatedDeviceSpec>{});
    // With a key chosen, the missing device is the one reason left for Program to be disabled.
    chooseKey(access().pressField(), kUsageA);

    EXPECT_EQ(access().deviceList().GetItemCount(), 0);
    EXPECT_EQ(access().countText().GetLabelText(), "No devices connected");
    EXPECT_FALSE(access().programButton().IsEnabled());
}

TEST_F(DeviceListTest, ListsKeyboardCollectionsWithNumbersTextsAndColours) {
    // Each emulated device also has a vendor collection; only the keyboard collections make rows.
    openWindow({programmable("4711"), older(), programmable("815")});
    wxListCtrl& list = access().deviceList();

    // Fatal on a mismatch, because the loops below read rows 0 to 2.
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(access().countText().GetLabelText(), "3 devices connected");
    for (long row = 0; row < 3; ++row) {
        // Rows count from 0 but their labels from 1: row 0 shows "#1".
        EXPECT_EQ(rowText(list, row, 0), wxString::Format("#%ld", row + 1));
    }
    // Rows follow the backend's path order; find the older device by its text.
    int unsupported = 0;
    for (long row = 0; row < 3; ++row) {
        if (rowText(list, row) == "Not supported - made before 2014") {
            ++unsupported;
            EXPECT_EQ(rowTextColour(list, row), kProblemColour);
            EXPECT_EQ(rowText(list, row, 3), "") << "an unsupported device has no pedals to set";
        } else {
            EXPECT_EQ(rowText(list, row), "zelvo foot switch");
            EXPECT_NE(rowTextColour(list, row), kProblemColour);
            EXPECT_EQ(rowText(list, row, 3), "1") << "a count nobody gave is the one pedal a run writes";
        }
    }
    // Without this count the loop would also pass if the older device were listed as a supported
    // one.
    EXPECT_EQ(unsupported, 1);
}

TEST_F(DeviceListTest, CountLineInGerman) {
    openWindow({programmable("4711")}, Language::German);
    // Checks the singular too: one device gives "1 Gerät", not a plural form.
    EXPECT_EQ(access().countText().GetLabelText(), wxString::FromUTF8("1 Gerät angeschlossen"));
    EXPECT_EQ(rowText(access().deviceList(), 0), "zelvo foot switch");
}

TEST_F(DeviceListTest, ProgramIsEnabledAtOnceWhenEitherKeyIsChosen) {
    openWindow({programmable("4711")});
    EXPECT_FALSE(access().programButton().IsEnabled());

    chooseKey(access().releaseField(), kUsageA);
    EXPECT_TRUE(access().programButton().IsEnabled());

    // Usage 0 empties the field, so both keys are unset again and the press field is then tested
    // on its own.
    chooseKey(access().releaseField(), 0);
    EXPECT_FALSE(access().programButton().IsEnabled());

    chooseKey(access().pressField(), kUsageA);
    EXPECT_TRUE(access().programButton().IsEnabled());
}

TEST_F(DeviceListTest, OnlyUnsupportedDevicesKeepProgramDisabled) {
    openWindow({older(), older()});
    // The unsupported devices still count as connected (2 below), yet a chosen key does not enable
    // Program for them.
    chooseKey(access().pressField(), kUsageA);
    EXPECT_FALSE(access().programButton().IsEnabled());
    EXPECT_EQ(access().countText().GetLabelText(), "2 devices connected");
}

TEST_F(DeviceListTest, ModifierBoxesAloneDoNotCountAsAKey) {
    openWindow({programmable("4711")});
    access().pressModifier(1).SetValue(true);
    // SetValue sends no event, so the tick gives the window its chance to react before the check.
    access().tick();
    EXPECT_FALSE(access().programButton().IsEnabled());
}

TEST_F(DeviceListTest, FollowsPluggingOnTheNextTick) {
    openWindow({programmable("4711")});
    // The new path is appended, so paths[1] is the second device when both are unplugged below.
    paths.push_back(simulation->plugIn(programmable("815")));
    access().tick();
    EXPECT_EQ(access().deviceList().GetItemCount(), 2);
    EXPECT_EQ(access().countText().GetLabelText(), "2 devices connected");

    simulation->unplug(paths[0]);
    simulation->unplug(paths[1]);
    access().tick();
    EXPECT_EQ(access().deviceList().GetItemCount(), 0);
    EXPECT_EQ(access().countText().GetLabelText(), "No devices connected");
}

// A verdict left in a row by a run marks whether the row was redrawn.
TEST_F(DeviceListTest, ASwapBetweenTicksRedrawsButAnUnchangedListDoesNot) {
    openWindow({programmable("4711")});
    // Column 1 is the one rowText reads by default; a redraw would replace this marker with the
    // device's text.
    access().deviceList().SetItem(0, 1, "verified");

    access().tick();
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");

    // One device leaves and another arrives before the tick, so the count stays 1 and comparing
    // counts alone would miss the swap.
    simulation->unplug(paths[0]);
    paths[0] = simulation->plugIn(programmable("815"));
    access().tick();
    ASSERT_EQ(access().deviceList().GetItemCount(), 1);
    EXPECT_EQ(rowText(access().deviceList(), 0), "zelvo foot switch");
}

} // namespace
} // namespace zelvo
