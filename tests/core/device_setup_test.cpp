// A device's setup and the payload it gives: the bytes a foot switch reads for each of its pedals.
#include "device_setup.h"

#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zelvo {
namespace {

constexpr std::uint32_t kSerial = 123456;

// Payload bytes of pedal i: press at 10 + 4i (slots 2i, 2i+1 of the first eight slots), from pedal 4 on past the
// repeat mask at byte 26.
std::size_t pressByte(int pedal) {
    const std::size_t slot = static_cast<std::size_t>(2 * pedal);
    return slot < 8 ? 10 + 2 * slot : 11 + 2 * slot;
}

Keycode slotAt(const std::vector<std::uint8_t>& payload, std::size_t byte) {
    return static_cast<Keycode>(payload.at(byte) << 8 | payload.at(byte + 1));
}

TEST(DeviceSetupTest, OnePedalGivesTheSamePayloadAsTheSingleAssignmentAlways) {
    const KeyAssignment keys{0x0105, 0x023E, true};
    std::vector<Keycode> slots;
    mergePressReleaseKeys({keys.press}, {keys.release}, 1, slots);
    EXPECT_EQ(setupPayload(kSerial, DeviceSetup(keys)), buildZelvo48Payload(kSerial, kZelvo48TypeByte, 1, slots));
}

struct PayloadCase {
    const char* name;
    DeviceSetup setup;
};

void PrintTo(const PayloadCase& c, std::ostream* out) {
    *out << c.name;
}

class SetupPayloadTest : public testing::TestWithParam<PayloadCase> {};

// Every pedal of the setup in its own slots and its own repeat bit; every input beyond the count no key at all.
TEST_P(SetupPayloadTest, CarriesEachPedalInItsOwnSlots) {
    const DeviceSetup& setup = GetParam().setup;
    const std::vector<std::uint8_t> payload = setupPayload(kSerial, setup);
    ASSERT_EQ(payload.size(), kZelvo48PayloadSize);
    std::uint8_t repeatMask = 0;
    for (int pedal = 0; pedal < kMaxPedals; ++pedal) {
        const KeyAssignment keys = setup.pedal(pedal);
        EXPECT_EQ(slotAt(payload, pressByte(pedal)), keys.press) << "pedal " << pedal + 1;
        EXPECT_EQ(slotAt(payload, pressByte(pedal) + 2), keys.release) << "pedal " << pedal + 1;
        repeatMask = static_cast<std::uint8_t>(repeatMask | (keys.repeat ? 1 << pedal : 0));
    }
    EXPECT_EQ(payload[26], repeatMask);
    // The frame's head is the same whatever the pedals: type byte and serial digits.
    const std::vector<std::uint8_t> noKeys = setupPayload(kSerial, DeviceSetup{});
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 10),
              std::vector<std::uint8_t>(noKeys.begin(), noKeys.begin() + 10));
}

std::vector<KeyAssignment> eightPedals() {
    std::vector<KeyAssignment> pedals;
    for (int i = 0; i < kMaxPedals; ++i) {
        pedals.push_back(KeyAssignment{static_cast<Keycode>(0x3A + i), static_cast<Keycode>(0x0204 + i), i % 3 == 0});
    }
    return pedals;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SetupPayloadTest,
    testing::Values(
        PayloadCase{"OnePedal", DeviceSetup(KeyAssignment{0x3E, 0, false})},
        PayloadCase{"TwoPedalsReleaseOnlyOnTheSecond", DeviceSetup(2, {{0x3E, 0, false}, {0, 0x3F, true}})},
        // Rewind, play, forward of a transcriptionist's foot switch.
        PayloadCase{"ThreePedals", DeviceSetup(3, {{0x3E, 0, false}, {0x3F, 0, true}, {0x40, 0x41, false}})},
        // Pedals 5 to 8 land behind the repeat mask.
        PayloadCase{"EightPedals", DeviceSetup(8, eightPedals())}),
    [](const testing::TestParamInfo<PayloadCase>& info) { return info.param.name; });

TEST(DeviceSetupTest, TheCountKeepsTheFirstPedalsAndRefusesCountsNoDeviceHas) {
    DeviceSetup setup(3, {{0x3E, 0, false}, {0x3F, 0, false}, {0x40, 0, false}});
    setup.setPedalCount(4);
    EXPECT_EQ(setup.pedalCount(), 3);
    setup.setPedalCount(2);
    EXPECT_EQ(setup, DeviceSetup(2, {{0x3E, 0, false}, {0x3F, 0, false}}));
    setup.setPedalCount(8);
    EXPECT_EQ(setup.pedal(1).press, 0x3F);
    EXPECT_EQ(setup.pedal(7), KeyAssignment{});
    EXPECT_EQ(setup.pedal(8), KeyAssignment{});
    // A count given at construction that no device has is one pedal.
    EXPECT_EQ(DeviceSetup(5, {{0x3E, 0, false}}).pedalCount(), 1);
    // The foot switches sold: one, two, three and eight pedals.
    const std::pair<int, bool> counts[] = {{0, false}, {1, true}, {2, true}, {3, true},
                                           {4, false}, {7, false}, {8, true}, {9, false}};
    for (const auto& [count, sold] : counts) {
        EXPECT_EQ(isPedalCount(count), sold) << count;
    }
}

TEST(DeviceSetupTest, FindsThePedalThatSendsACombination) {
    const DeviceSetup setup(3, {{0x3E, 0, false}, {0x013F, 0x40, false}, {0x3E, 0, false}});
    EXPECT_EQ(pedalSending(setup, 0x3E), 0);      // the first of two that send it
    EXPECT_EQ(pedalSending(setup, 0x013F), 1);
    EXPECT_EQ(pedalSending(setup, 0x40), 1);      // a release key names its pedal too
    EXPECT_EQ(pedalSending(setup, 0x3F), -1);     // without its modifier it is another combination
    EXPECT_EQ(pedalSending(setup, 0), -1);
    EXPECT_FALSE(DeviceSetup{}.hasAnyKey());
    EXPECT_TRUE(DeviceSetup(2, {{0, 0, false}, {0, 0x3F, false}}).hasAnyKey());
}

} // namespace
} // namespace zelvo
