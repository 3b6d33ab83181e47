// The project's udev rule under Debian's own udev daemon and rules in the guest, on devices that sit on a USB bus:
// the rule matches the USB device's vendor and product, which a uhid device does not have, so these cases run
// with USB gadgets only. The rig checks the uaccess tag; turning it into an ACL for the user at the seat is
// logind's work, and the guest runs no logind.
#include "guest_commands.h"
#include "kernel_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

bool tagged(const std::map<std::string, std::string>& properties, const std::string& tag) {
    const auto tags = properties.find("TAGS");
    return tags != properties.end() && tags->second.find(":" + tag + ":") != std::string::npos;
}

// Fails unless udev went through all its rules for the node (the rig's last rule marks it): a node udev never saw
// carries no tag either, and would prove nothing.
void expectUaccess(const KernelNode& node, bool wanted) {
    const std::map<std::string, std::string> properties = udevProperties(node.path);
    SCOPED_TRACE(node.path);
    ASSERT_EQ(properties.count("ZELVO_RIG_HANDLED"), 1u) << "udev did not handle the node";
    EXPECT_EQ(tagged(properties, "uaccess"), wanted) << "TAGS=" << (properties.count("TAGS") ? properties.at("TAGS") : "");
}

struct UdevCase {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t product;
    bool granted;
};

void PrintTo(const UdevCase& c, std::ostream* out) { *out << c.name; }

class UdevRuleTest : public GadgetKernelRig, public testing::WithParamInterface<UdevCase> {};

TEST_P(UdevRuleTest, TagsBothNodesOfAFootSwitchForTheUserAtTheSeatAndNothingElse) {
    const UdevCase& c = GetParam();
    FootSwitchIdentity identity;
    identity.serial = "1234567";
    identity.vendor = c.vendor;
    identity.product = c.product;
    const RigFootSwitch& device = plugIn(identity);

    const std::vector<KernelNode> nodes = nodesOfDevice(device.phys());
    ASSERT_EQ(nodes.size(), 2u) << "the keyboard's event node and the hidraw node";
    for (const KernelNode& node : nodes) {
        expectUaccess(node, c.granted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UdevRuleTest,
    testing::Values(
        // The two foot switch products.
        UdevCase{"CurrentProduct", 0x0D50, 0x0041, true}, UdevCase{"OlderProduct", 0x0D50, 0x0141, true},
        // Another product of the vendor, and another vendor's device with a foot switch's product id.
        UdevCase{"OtherProductOfTheVendor", 0x0D50, 0x0042, false},
        UdevCase{"OtherVendor", 0x046D, 0x0041, false}),
    [](const testing::TestParamInfo<UdevCase>& info) { return std::string(info.param.name); });

// The user's own keyboard keeps its nodes as they were while a foot switch is attached.
TEST_F(GadgetKernelRig, TheRuleLeavesASecondKeyboardBesideTheFootSwitchAlone) {
    FootSwitchIdentity identity;
    identity.serial = "1234567";
    const RigFootSwitch& device = plugIn(identity);
    const auto atKeyboard = eventNodeNamed("AT Translated Set 2 keyboard");
    ASSERT_TRUE(atKeyboard) << "QEMU's keyboard is missing from the guest";

    expectUaccess(*atKeyboard, false);
    for (const KernelNode& node : nodesOfDevice(device.phys())) {
        expectUaccess(node, true);
    }
}

} // namespace
} // namespace zelvo
