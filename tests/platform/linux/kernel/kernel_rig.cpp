#include "kernel_rig.h"

#include "guest_commands.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace zelvo {

void PrintTo(DeviceKind kind, std::ostream* out) { *out << nameOf(kind); }

std::string nameOf(DeviceKind kind) { return kind == DeviceKind::Uhid ? "Uhid" : "UsbGadget"; }

bool isKeyboard(const HidDeviceInfo& info) {
    return info.usagePage == kUsagePageGenericDesktop && info.usage == kUsageKeyboard;
}

std::vector<HidDeviceInfo> recordsWithSerial(const std::vector<HidDeviceInfo>& records, const std::string& serial) {
    std::vector<HidDeviceInfo> matching;
    std::copy_if(records.begin(), records.end(), std::back_inserter(matching),
                 [&](const HidDeviceInfo& info) { return info.serialNumber == serial; });
    return matching;
}

void KernelRigBase::TearDown() {
    backend.stopListening();
    devices_.clear();
    // A USB device leaves the kernel a moment after its unplug; the next case must not meet it.
    EXPECT_TRUE(eventually(
        [] { return hidDevicesWithPhysPrefix(kUhidPhysPrefix) + hidDevicesWithPhysPrefix(kGadgetPhysPrefix) == 0; },
        kDeviceAppears))
        << "devices of this case are still in the kernel";
}

RigFootSwitch& KernelRigBase::plugIn(const FootSwitchIdentity& identity) { return plugIn(identity, kind()); }

RigFootSwitch& KernelRigBase::plugIn(const FootSwitchIdentity& identity, DeviceKind deviceKind) {
    std::string error;
    auto device = deviceKind == DeviceKind::Uhid ? plugInUhidFootSwitch(identity, error)
                                                 : plugInGadgetFootSwitch(identity, error);
    if (!device) {
        // Without its device a test has nothing to stand on; GoogleTest reports the exception as its failure.
        throw std::runtime_error(error);
    }
    devices_.push_back(std::move(device));
    RigFootSwitch& plugged = *devices_.back();
    // The keyboard collection's event node and the device's hidraw node.
    const bool ready = eventually([&] { return nodesOfDevice(plugged.phys()).size() >= 2; }, kDeviceAppears);
    EXPECT_TRUE(ready) << "the kernel made no event and hidraw node for " << identity.name;
    if (deviceKind == DeviceKind::UsbGadget) {
        // usbhid sets the lamps of a boot keyboard once as it starts it (all off); a uhid device gets no such
        // report.
        EXPECT_TRUE(eventually([&] { return plugged.outputReports() >= 1; }, kReportArrives))
            << "usbhid sent no lamp state when it took the keyboard on";
    }
    return plugged;
}

void KernelRigBase::unplugAndWait(RigFootSwitch& device) {
    device.unplug();
    EXPECT_TRUE(eventually([&] { return nodesOfDevice(device.phys()).empty(); }, kDeviceAppears))
        << "the kernel kept the nodes of an unplugged device";
}

void KernelRigBase::waitForUdev() {
    EXPECT_EQ(runCommand("udevadm settle --timeout=60").status, 0) << "udev did not finish with the devices";
}

std::optional<HidDeviceInfo> KernelRigBase::keyboardOf(const std::string& serial) {
    for (const HidDeviceInfo& info : recordsWithSerial(backend.listDevices(), serial)) {
        if (isKeyboard(info)) {
            return info;
        }
    }
    return std::nullopt;
}

HidDeviceInfo KernelRigBase::listedKeyboardOf(const std::string& serial) {
    std::optional<HidDeviceInfo> keyboard;
    eventually([&] { return (keyboard = keyboardOf(serial)).has_value(); }, kDeviceAppears);
    if (!keyboard) {
        ADD_FAILURE() << "the backend does not list the keyboard collection of " << serial;
        return HidDeviceInfo{};
    }
    return *keyboard;
}

INSTANTIATE_TEST_SUITE_P(BothKinds, KernelRig, kDeviceKinds,
                         [](const testing::TestParamInfo<DeviceKind>& info) { return nameOf(info.param); });

} // namespace zelvo
