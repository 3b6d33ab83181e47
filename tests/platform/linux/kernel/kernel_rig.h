#pragma once

#include "hid_backend_linux.h"
#include "kernel_rig_support.h"
#include "rig_foot_switch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// The fixture of the guest tests: a real Linux backend, and foot switches of one device kind that the kernel
// serves. A case written as TEST_P(KernelRig, ...) runs once per kind; a case with parameters of its own derives
// from KernelRigWith<Case> and is instantiated with testing::Combine(kDeviceKinds, its cases). A case that holds
// for one kind only uses TEST_F on UhidKernelRig or GadgetKernelRig and says why.
namespace zelvo {

enum class DeviceKind {
    Uhid,       // /dev/uhid: the HID core without any USB below
    UsbGadget,  // a configfs HID gadget on dummy_hcd: usbhid over a USB bus
};

void PrintTo(DeviceKind kind, std::ostream* out);
std::string nameOf(DeviceKind kind);

// Waits that end as soon as the awaited thing happens; long, because the guest's one processor may still be busy
// with udev's work for a device plugged in before.
constexpr std::chrono::milliseconds kDeviceAppears{10'000};
constexpr std::chrono::milliseconds kReportArrives{10'000};

bool isKeyboard(const HidDeviceInfo& info);
std::vector<HidDeviceInfo> recordsWithSerial(const std::vector<HidDeviceInfo>& records, const std::string& serial);

class KernelRigBase : public testing::Test {
protected:
    void TearDown() override;
    virtual DeviceKind kind() const = 0;

    // Makes a device of this rig's kind and waits until the kernel made its nodes and any report the host sends
    // when it takes the device on has arrived, so that a test counts only what it causes itself.
    RigFootSwitch& plugIn(const FootSwitchIdentity& identity);
    // The same for a device of the given kind, such as a second keyboard beside the foot switch.
    RigFootSwitch& plugIn(const FootSwitchIdentity& identity, DeviceKind kind);
    // Unplugs the device and waits until the kernel removed its nodes.
    void unplugAndWait(RigFootSwitch& device);
    // Waits until udev handled every device event so far. Under QEMU, udev spends seconds of the guest's one
    // processor on the events of a freshly plugged USB device; a case whose timing matters begins after that, as
    // a user's run begins some time after the plug.
    void waitForUdev();

    std::optional<HidDeviceInfo> keyboardOf(const std::string& serial);
    HidDeviceInfo listedKeyboardOf(const std::string& serial);

    LinuxHidBackend backend;

private:
    std::vector<std::unique_ptr<RigFootSwitch>> devices_;
};

class KernelRig : public KernelRigBase, public testing::WithParamInterface<DeviceKind> {
protected:
    DeviceKind kind() const override { return GetParam(); }
};

template <typename Case>
class KernelRigWith : public KernelRigBase, public testing::WithParamInterface<std::tuple<DeviceKind, Case>> {
protected:
    DeviceKind kind() const override { return std::get<0>(this->GetParam()); }
    const Case& rigCase() const { return std::get<1>(this->GetParam()); }
};

// Test names "<kind>_<case name>" for KernelRigWith<Case>, whose cases carry a `name`.
template <typename Case>
std::string kindAndCaseName(const testing::TestParamInfo<std::tuple<DeviceKind, Case>>& info) {
    return nameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

class UhidKernelRig : public KernelRigBase {
protected:
    DeviceKind kind() const override { return DeviceKind::Uhid; }
};

class GadgetKernelRig : public KernelRigBase {
protected:
    DeviceKind kind() const override { return DeviceKind::UsbGadget; }
};

inline const auto kDeviceKinds = testing::Values(DeviceKind::Uhid, DeviceKind::UsbGadget);

} // namespace zelvo
