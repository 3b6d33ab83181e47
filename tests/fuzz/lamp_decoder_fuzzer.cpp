#include "emulated_foot_switch.h"
#include "fuzz_check.h"
#include "zelvo_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace zelvo;

// Input layout, so that a seed can be written by hand:
//   byte 0      even: the USB serial is the decimal number in bytes 1-4 (little endian); odd: bytes 1-4 as text
//   byte 5      faults: bit 0 the next payload goes unanswered, bit 1 it is answered wrongly, bit 2 the device
//               vanishes after the state numbered in byte 6
//   then pairs  [what, delay]: the step happens `delay` x 5 ms after the previous one (time never runs
//               backwards, as on a real device); `what` bits 0-2 are the lamps, bits 3-4 choose lamps (0, 1),
//               pedal press (2) or release (3), bit 7 collects the reports typed so far
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return offset_ >= size_; }
    std::uint8_t next() { return atEnd() ? 0 : data_[offset_++]; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

std::string serialFrom(Reader& input) {
    const bool decimal = input.next() % 2 == 0;
    std::string raw;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = input.next();
        raw += static_cast<char>(byte);
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return decimal ? std::to_string(value) : raw;
}

Keycode keycodeAt(const std::vector<std::uint8_t>& payload, std::size_t offset) {
    return static_cast<Keycode>((payload[offset] << 8) | payload[offset + 1]);
}

// A stored payload must be one the device could have been sent for itself: it starts with 0x00, carries the
// device's serial digits and their check byte exactly as the host builds them, and the assignment is read from
// the key slots of input 0.
void checkStored(const EmulatedFootSwitch& device) {
    fuzzCheck(device.serialValue().has_value(), "a device without a serial number stored a payload");
    const std::vector<std::uint8_t>& payload = device.lastReceivedBytes();
    fuzzCheck(payload.size() == kZelvo48PayloadSize, "stored payload has 43 bytes");
    const std::vector<std::uint8_t> expected =
        buildZelvo48Payload(static_cast<std::uint32_t>(*device.serialValue()), 0x00, 0x00, {});
    fuzzCheck(payload[0] == 0x00, "stored payload starts with 0x00");
    fuzzCheck(std::equal(payload.begin() + 2, payload.begin() + 10, expected.begin() + 2),
              "stored payload carries the device's serial digits and their check byte");
    const KeyAssignment& stored = device.assignment();
    fuzzCheck(stored.press == keycodeAt(payload, 10) && stored.release == keycodeAt(payload, 12) &&
                  stored.repeat == ((payload[26] & 0x01) != 0),
              "the assignment is what the payload's first slots say");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input(data, size);
    EmulatedFootSwitch device(serialFrom(input));
    const std::uint8_t faults = input.next();
    const std::uint8_t unplugAfter = input.next();
    device.faults().unansweredPayloads = faults & 0x01;
    device.faults().wrongLetterPayloads = (faults >> 1) & 0x01;
    if ((faults & 0x04) != 0) {
        device.faults().unplugAfterState = unplugAfter;
    }

    Millis now{0};
    Millis lastDue{0};
    while (!input.atEnd()) {
        const std::uint8_t what = input.next();
        now += Millis{5 * input.next()};
        const int accepted = device.acceptedPayloads();
        const KeyAssignment before = device.assignment();
        switch ((what >> 3) & 0x03) {
        case 2: device.pressPedal(now); break;
        case 3: device.releasePedal(now); break;
        default: device.showLamps(static_cast<std::uint8_t>(what & 0x07), now); break;
        }
        if (device.acceptedPayloads() != accepted) {
            fuzzCheck(device.acceptedPayloads() == accepted + 1, "one payload accepted per end symbol");
            checkStored(device);
        } else {
            fuzzCheck(device.assignment() == before, "the assignment changes only with an accepted payload");
        }
        if ((what & 0x80) != 0) {
            for (const TypedReport& report : device.takeTypedReports(now)) {
                fuzzCheck(report.bytes.size() == 8, "typed reports have the boot layout");
                fuzzCheck(report.due >= lastDue && report.due <= now, "reports come in due order, when due");
                lastDue = report.due;
            }
        }
    }
    return 0;
}
