#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the backend reads from a HID report descriptor: the usages of its top-level collections, and where the
// three lock lamps sit in its output reports. The descriptor comes from the device, so every length and count
// in it is treated as untrusted: a cut-off or oversized item ends the walk instead of being read past.
namespace zelvo {

struct TopLevelUsage {
    std::int32_t usagePage = 0;
    std::int32_t usage = 0;
};

bool operator==(const TopLevelUsage& a, const TopLevelUsage& b);

// Usage page and usage of every top-level application collection, in descriptor order.
std::vector<TopLevelUsage> applicationCollections(const std::vector<std::uint8_t>& descriptor);

// The output report that carries the Num, Caps and Scroll Lock lamps (LED page 0x08, usages 1 to 3).
struct LampReport {
    std::uint8_t reportId = 0;  // 0: the descriptor declares no report ids
    std::size_t dataBytes = 0;  // length of the report after its id
    std::size_t numLockBit = 0;
    std::size_t capsLockBit = 0;
    std::size_t scrollLockBit = 0;
};

bool operator==(const LampReport& a, const LampReport& b);

// Nothing when no single output report holds all three lamps as variable fields.
std::optional<LampReport> lampOutputReport(const std::vector<std::uint8_t>& descriptor);

// The bytes to write to the hidraw node for one lamp symbol: the report id (0 without ids), then the report with
// bit 0 of the symbol on Num Lock, bit 1 on Caps Lock and bit 2 on Scroll Lock, every other field 0.
std::vector<std::uint8_t> lampReportBytes(const LampReport& report, std::uint8_t symbol);

} // namespace zelvo
