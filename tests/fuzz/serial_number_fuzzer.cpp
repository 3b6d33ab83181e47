/*
 * Fuzzes the code that turns a USB serial string and a release number into a serial number, a
 * format, a hardware version and a device capability. The reference parser spelledValue works out
 * the expected number on its own, and the entry point holds dllSerialNumber to it. Later checks
 * reuse that number and the hardware version to see that the modern classifier agrees with them.
 */
#include "device_identity.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The value the serial string spells in its base, worked out digit by digit; nothing when it is not all digits
// of that base or does not fit 63 bits.
std::optional<std::int64_t> spelledValue(const std::string& serial) {
    if (serial.empty()) {
        return std::nullopt;
    }
    // A leading '0' selects hexadecimal, so "012" spells 18 while "12" spells 12.
    const unsigned base = serial[0] == '0' ? 16 : 10;
    std::uint64_t value = 0;
    for (const char c : serial) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so the product cannot overflow. In base 10,
        // 922337203685477580 may take a final 7, which gives exactly INT64_MAX; a final 8 lowers
        // the limit to 922337203685477579 and is refused.
        if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

// The USB serial string and release number come from the device.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    FuzzedDataProvider input(data, size);
    // FuzzedDataProvider takes integers from the end of the data, so the serial is the front of
    // the input and stays readable in a seed.
    const auto releaseNumber = input.ConsumeIntegral<std::int32_t>();
    const std::string serial = input.ConsumeRemainingBytesAsString();

    const std::int64_t value = dllSerialNumber(serial);
    const auto spelled = spelledValue(serial);
    if (spelled) {
        fuzzCheck(value == *spelled, "serial number is the value the digits spell");
    } else {
        fuzzCheck(value < 0, "a serial that spells no 63-bit number has no serial number");
    }
    const SerialFormat format = classifySerialFormat(serial);
    fuzzCheck(value < 0 || format != SerialFormat::Unknown, "a serial number only from one of the two shapes");

    const std::int32_t hardwareVersion = dllHardwareVersion(serial);
    const DeviceCapability modern = classifyModernKeyboard(releaseNumber, serial);
    fuzzCheck(modern.serialValue == value && modern.hardwareVersion == hardwareVersion,
              "the capability carries the serial's number and hardware version");
    fuzzCheck(isProgrammable(modern) == (hardwareVersion == 13), "programmable exactly at hardware version 13");
    fuzzCheck(modern.evidence.size() == (releaseNumber >= 0 ? 4u : 3u), "one evidence line per fact");

    const DeviceCapability legacy = classifyLegacyNormalKeyboard(releaseNumber, serial);
    fuzzCheck(!isProgrammable(legacy), "an older device is never offered for programming");
    return 0;
}
