/*
 * Checks the Windows, evdev and HID key tables against each other on arbitrary input, by
 * properties and not by expected values. One set of codes is drawn first for the lookups, and the
 * remaining bytes are replayed as evdev key events on one keyboard state. The order of the draws
 * is the format of saved inputs: changing it gives them another meaning. When the bytes run out,
 * FuzzedDataProvider returns the lowest value of the type, so short inputs work too.
 */
#include "fuzz_check.h"
#include "key_catalog.h"
#include "linux_key_codes.h"
#include "windows_scancodes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace zelvo;

// bits & (bits - 1) clears the lowest set bit: 0x40 & 0x3F is 0, but 0x03 & 0x02 leaves 0x02. Zero
// would pass that test, so it is excluded first.
bool isSingleBit(std::uint8_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

// Every key a native code turns into can be shown: the catalogue has a label for it in both languages.
void checkShownUsage(std::uint8_t usage) {
    if (usage != 0) {
        fuzzCheck(!keyLabel(usage, Language::English).empty() && !keyLabel(usage, Language::German).empty(),
                  "a translated key has a label in the catalogue");
    }
}

void lookUpOneCode(FuzzedDataProvider& input) {
    const auto code = input.ConsumeIntegral<std::uint16_t>();
    const auto wide = input.ConsumeIntegral<std::uint32_t>();
    const bool extended = input.ConsumeBool();

    const std::uint8_t byScanCode = hidUsageForScanCode(wide, extended);
    checkShownUsage(byScanCode);
    if (byScanCode != 0) {
        // Compares all 32 bits, so a lookup that cut the code to a byte would be caught: 0x11E
        // would find the key of 0x1E and translate back to 0x1E.
        fuzzCheck(scanCodeForHidUsage(byScanCode) == wide, "scan code and usage translate back and forth");
    }
    const auto flags = input.ConsumeIntegral<std::int64_t>();
    // Bits 16-23 of the flags are the scan code and bit 24 marks an extended key: 0x011D0000 means
    // 0x1D, extended. The first argument is random and missing on the right side, so it must not
    // influence the result.
    fuzzCheck(hidUsageForNativeKey(input.ConsumeIntegral<std::int64_t>(), flags) ==
                  hidUsageForScanCode(static_cast<std::uint32_t>((static_cast<std::uint64_t>(flags) >> 16) & 0xFF),
                                      ((static_cast<std::uint64_t>(flags) >> 24) & 1) != 0),
              "a key message's flags carry the scan code and the extended bit");
    checkShownUsage(usageForVirtualKey(code));
    checkShownUsage(hidUsageForEvdevKey(code));
    const std::uint8_t windowsModifier = modifierBitForVirtualKey(code, extended, static_cast<std::uint16_t>(wide));
    fuzzCheck(windowsModifier == 0 || isSingleBit(windowsModifier), "a modifier key is one modifier");
    const std::uint8_t evdevModifier = modifierBitForEvdevKey(code);
    fuzzCheck(evdevModifier == 0 || isSingleBit(evdevModifier), "a modifier key is one modifier");
    fuzzCheck(evdevModifier == 0 || hidUsageForEvdevKey(code) == 0, "a modifier key has no key usage");

    const auto modifiers = input.ConsumeIntegral<std::uint8_t>();
    // The casts can produce values that have no enumerator, which the label functions have to
    // tolerate.
    const auto language = static_cast<Language>(input.ConsumeIntegral<std::uint8_t>());
    const auto platform = static_cast<Platform>(input.ConsumeIntegral<std::uint8_t>());
    const std::uint8_t folded = modifiersFromReportByte(modifiers);
    // 0x4F leaves bits 0 to 3 and 6. A byte of 0x10 must therefore move to one of these bits and
    // may not vanish.
    fuzzCheck((folded & ~0x4Fu) == 0 && (folded == 0) == (modifiers == 0), "report modifiers fold onto the five");
    fuzzCheck(modifierPrefix(folded, platform, language).empty() == (folded == 0), "every held modifier is named");
    const auto usage = static_cast<std::uint8_t>(code);
    const std::string named = namedKeyLabel(usage, language);
    fuzzCheck(named.empty() || named == keyLabel(usage, language), "a key name is the key's label");
    fuzzCheck(modifiersOf(makeKeycode(modifiers, usage)) == modifiers,
              "a key code keeps its modifiers");
}

// Key events of an input event node: code and value come from the kernel, or from whatever device sits there.
void feedEvdevEvents(FuzzedDataProvider& input) {
    EvdevKeyboardState keyboard;
    while (input.remaining_bytes() > 0) {
        const auto code = input.ConsumeIntegral<std::uint16_t>();
        const auto value = input.ConsumeIntegral<std::int32_t>();
        const auto report = keyboard.onKey(code, value);
        if (report) {
            // The size is tested first, so the indexes 0 and 2 are read only from a full report.
            fuzzCheck(report->size() == 8 && (*report)[0] == keyboard.modifiers() && (*report)[2] != 0,
                      "an evdev report carries the held modifiers and a key");
            checkShownUsage((*report)[2]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    lookUpOneCode(input);
    feedEvdevEvents(input);
    return 0;
}
