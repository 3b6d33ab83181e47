// The Debian package as installed: the guest's root holds the package's files (unpacked by scripts/kernel-test.sh)
// and the libraries they link, nothing of the build tree. Its zelvo-cli meets a foot switch on the USB bus.
#include "guest_commands.h"
#include "kernel_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace zelvo {
namespace {

const std::string kInstalledCli = "/usr/bin/zelvo-cli";

FootSwitchIdentity installedTestFootSwitch() {
    FootSwitchIdentity identity;
    identity.name = "USB foot switch";
    identity.serial = "4711";
    identity.version = 0x0107;
    return identity;
}

TEST_F(GadgetKernelRig, TheInstalledCommandLineListsTheFootSwitchWithItsUsbIdentity) {
    const FootSwitchIdentity identity = installedTestFootSwitch();
    plugIn(identity);

    const CommandResult list = runCommand(kInstalledCli + " list --json --language en");

    ASSERT_EQ(list.status, 0) << list.output << list.errors;
    const nlohmann::json document = nlohmann::json::parse(list.output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << list.output;
    ASSERT_EQ(document["devices"].size(), 1u) << list.output;
    const nlohmann::json& device = document["devices"][0];
    EXPECT_NE(device["path"].get<std::string>().find("/dummy_hcd.0/usb"), std::string::npos)
        << "the device is not the one on the USB bus";
    EXPECT_EQ(device["product"], identity.name);
    EXPECT_EQ(device["serial"], identity.serial);
    EXPECT_EQ(device["programmable"], true);
    EXPECT_EQ(device["classification"], "modern_programmable");
    const auto& reasons = device["reasons"];
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "bcdDevice 0x107"), reasons.end())
        << "the release number is not the USB device's: " << reasons.dump();
}

TEST_F(GadgetKernelRig, TheInstalledCommandLineProgramsTheFootSwitchAndVerifiesIt) {
    RigFootSwitch& device = plugIn(installedTestFootSwitch());
    waitForUdev();

    const CommandResult program = runCommand(kInstalledCli + " program --press Ctrl+B --language en");

    EXPECT_EQ(program.status, 0) << program.output << program.errors;
    EXPECT_NE(program.output.find("verified"), std::string::npos) << program.output << program.errors;
    // Control (modifier bit 0x01) with B (usage 0x05), nothing on release.
    EXPECT_EQ(device.assignment(), (KeyAssignment{0x0105, 0, false}));
    // The run listens for the answer once the write returned. The device types it some tens of milliseconds after
    // the end symbol, and under QEMU that can be before the listening began: the run's second attempt verifies
    // then. How many writes it took is printed for the record.
    std::printf("the installed zelvo-cli wrote the payload %d time(s)\n", device.acceptedPayloads());
}

// The lamp test as a user runs it on the USB foot switch: the toggle goes out through hidraw and comes back, which
// Linux cannot read back, so the verdict is "cannot tell" and nothing is found wrong.
TEST_F(GadgetKernelRig, TheInstalledCommandLineRunsTheLampTestOnTheFootSwitch) {
    RigFootSwitch& device = plugIn(installedTestFootSwitch());
    waitForUdev();
    const std::size_t before = device.lampReports().size();

    const CommandResult selftest = runCommand(kInstalledCli + " selftest --language en");

    EXPECT_EQ(selftest.status, 0) << selftest.output << selftest.errors;
    EXPECT_NE(selftest.output.find("Scroll Lock toggled through this program's lamp channel: accepted; it cannot be "
                                   "read back here\n  Lamps put back as they were: yes\n"),
              std::string::npos)
        << selftest.output;
    EXPECT_NE(selftest.output.find("Lamps can be set per device: cannot tell"), std::string::npos) << selftest.output;
    EXPECT_GE(device.lampReports().size(), before + 2) << "the toggle and the put-back reached the device";
    std::printf("%s", selftest.output.c_str());
}

} // namespace
} // namespace zelvo
