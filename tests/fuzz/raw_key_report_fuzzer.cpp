#include "fuzz_check.h"
#include "windows_scancodes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

// Raw keyboard events of one device, as Windows hands them over: make code, flags and virtual key are whatever
// the keyboard and its driver sent. A report always has the boot layout, names a key and carries the modifiers
// held at that moment; modifier keys and releases never produce one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    FuzzedDataProvider input(data, size);
    std::uint8_t held = 0;
    while (input.remaining_bytes() > 0) {
        const auto makeCode = input.ConsumeIntegral<std::uint16_t>();
        const auto flags = input.ConsumeIntegral<std::uint16_t>();
        const auto virtualKey = input.ConsumeIntegral<std::uint16_t>();
        const std::uint8_t before = held;
        const bool modifierKey = modifierBitForVirtualKey(virtualKey, (flags & 0x02) != 0, makeCode) != 0;
        const auto report = keyReportForRawKey(makeCode, flags, virtualKey, held);
        fuzzCheck(modifierKey || held == before, "only a modifier key changes the held modifiers");
        if (!report) {
            continue;
        }
        fuzzCheck(!modifierKey && (flags & 0x01) == 0, "a report only for the press of a non-modifier key");
        fuzzCheck(report->size() == 8, "a boot report has 8 bytes");
        fuzzCheck((*report)[0] == held && (*report)[2] != 0, "the report carries the held modifiers and a key");
        for (std::size_t i : {1u, 3u, 4u, 5u, 6u, 7u}) {
            fuzzCheck((*report)[i] == 0, "the report's other bytes are zero");
        }
    }
    return 0;
}
