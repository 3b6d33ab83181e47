/*
 * Covers what every backend shares whatever the platform: comparing and ordering device records,
 * playing a single lamp write, and building and recognising two error texts. The single write is
 * wrapped as a batch of one and goes through the virtual writeLedSequences, so both forms behave
 * alike. The error texts double as signals, since a caller that holds just the string can tell the
 * case from it.
 */
#include "hid_backend.h"

#include <algorithm>

namespace zelvo {

bool operator==(const HidDeviceInfo& a, const HidDeviceInfo& b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.releaseNumber == b.releaseNumber && a.usagePage == b.usagePage && a.usage == b.usage &&
           a.serialNumber == b.serialNumber && a.product == b.product;
}

void sortByPath(std::vector<HidDeviceInfo>& devices) {
    // Plain byte order: bytes compared as unsigned values, a proper prefix before the longer text.
    const auto byteLess = [](char x, char y) {
        // Where char is signed, the byte 0xC3 would be negative and sort before 'A' (0x41); as
        // unsigned it is 195 and sorts after it.
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    };
    std::stable_sort(devices.begin(), devices.end(), [&byteLess](const HidDeviceInfo& a, const HidDeviceInfo& b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(), byteLess);
    });
}

bool HidBackend::writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states,
                                  std::int32_t stepMs, std::int32_t firstStepMs, std::string& error,
                                  const LedProgressCallback& progress, LampWriteControl* control) {
    // Device and states are copied into the batch; the control stays the caller's object and must
    // live until the call returns.
    std::vector<LampWrite> writes{LampWrite{device, states, control, false, {}}};
    writeLedSequences(writes, stepMs, firstStepMs, [&progress](std::size_t, std::uint64_t done, std::uint64_t total) {
        // Calling an empty std::function would throw, so progress may be left out.
        if (progress) {
            progress(done, total);
        }
    });
    error = writes.front().error;
    return writes.front().written;
}

namespace {
const std::string kLampsChangedPrefix = "the lamps of ";
const std::string kLampsChangedSuffix = " were changed by someone else during the write";
} // namespace

std::string lampsChangedError(const std::string& path) {
    return kLampsChangedPrefix + path + kLampsChangedSuffix;
}

bool isLampsChangedError(const std::string& error) {
    // The length check keeps prefix and suffix from overlapping and the subtraction below from
    // wrapping around.
    return error.size() >= kLampsChangedPrefix.size() + kLampsChangedSuffix.size() &&
           error.compare(0, kLampsChangedPrefix.size(), kLampsChangedPrefix) == 0 &&
           error.compare(error.size() - kLampsChangedSuffix.size(), kLampsChangedSuffix.size(),
                         kLampsChangedSuffix) == 0;
}

namespace {
const std::string kHeldElsewhereSuffix = ": another program has it to itself";
} // namespace

std::string heldElsewhereError(const std::string& node) {
    return "no exclusive access to " + node + kHeldElsewhereSuffix;
}

// Compares the ending alone, so the node can be any text.
bool isHeldElsewhereError(const std::string& error) {
    return error.size() >= kHeldElsewhereSuffix.size() &&
           error.compare(error.size() - kHeldElsewhereSuffix.size(), kHeldElsewhereSuffix.size(),
                         kHeldElsewhereSuffix) == 0;
}

} // namespace zelvo
