/*
 * Turns a serial number and key codes into the 43-byte payload, and bytes into the lamp symbols
 * that carry them. Press and release keys can first be interleaved into one slot list. The
 * functions share no state and do no input or output themselves.
 */
#include "zelvo_protocol.h"

#include <algorithm>

namespace zelvo {

// Press keys land on even slots, release keys on odd ones, unused slots stay 0 and keys beyond the
// pair count are dropped. With both lists empty, `out` keeps its old content.
void mergePressReleaseKeys(const std::vector<Keycode>& press, const std::vector<Keycode>& release,
                           std::uint64_t pairCount, std::vector<Keycode>& out) {
    if (press.empty() && release.empty()) {
        return;
    }
    const std::uint64_t pairs = pairCount == 0 ? 4 : pairCount;
    out.assign(static_cast<std::size_t>(pairs * 2), Keycode{0});
    const std::uint64_t pressCount = std::min<std::uint64_t>(pairs, press.size());
    for (std::uint64_t i = 0; i < pressCount; ++i) {
        out[static_cast<std::size_t>(2 * i)] = press[static_cast<std::size_t>(i)];
    }
    const std::uint64_t releaseCount = std::min<std::uint64_t>(pairs, release.size());
    for (std::uint64_t i = 0; i < releaseCount; ++i) {
        out[static_cast<std::size_t>(2 * i + 1)] = release[static_cast<std::size_t>(i)];
    }
}

std::vector<std::uint8_t> buildZelvo48Payload(std::uint32_t serialValue, std::uint8_t typeByte,
                                              std::uint8_t repeatMask, const std::vector<Keycode>& keys) {
    std::vector<std::uint8_t> payload(kZelvo48PayloadSize, 0x00);
    payload[1] = typeByte;
    std::uint8_t digitXor = 0;
    for (unsigned j = 0; j < 7; ++j) {
        // Seven hex digits, highest first; the top four bits of the serial are ignored. A nibble
        // of 10 becomes 0x41, 'A'.
        const auto nibble = static_cast<std::uint8_t>((serialValue >> (24 - 4 * j)) & 0xFu);
        const auto digit = static_cast<std::uint8_t>(nibble <= 9 ? nibble + 0x30 : nibble + 0x37);
        payload[2 + j] = digit;
        digitXor = static_cast<std::uint8_t>(digitXor ^ digit);
    }
    payload[9] = digitXor;
    payload[26] = repeatMask;
    const std::size_t slotCount = std::min<std::size_t>(keys.size(), 16);
    for (std::size_t k = 0; k < slotCount; ++k) {
        // Slots 0 to 7 fill bytes 10 to 25 and slots 8 to 15 bytes 27 to 42, stepping over the
        // repeat mask at 26.
        const std::size_t p = k < 8 ? 10 + 2 * k : 11 + 2 * k;
        payload[p] = static_cast<std::uint8_t>((keys[k] >> 8) & 0xFFu);
        payload[p + 1] = static_cast<std::uint8_t>(keys[k] & 0xFFu);
    }
    return payload;
}

std::uint8_t checksumByte(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return static_cast<std::uint8_t>((static_cast<std::uint8_t>(~sum) & 0x0Fu) + 0x61u);
}

std::vector<std::uint8_t> encodeClockedLedSequence(const std::vector<std::uint8_t>& bytes, bool appendChecksum) {
    std::vector<std::uint8_t> data(bytes);
    if (appendChecksum) {
        data.push_back(checksumByte(data));
    }
    std::vector<std::uint8_t> symbols;
    symbols.reserve(4 * data.size() + 2);
    symbols.push_back(kLedStartSymbol);
    unsigned clock = 0;
    for (const std::uint8_t byte : data) {
        for (int shift = 6; shift >= 0; shift -= 2) {
            const unsigned pair = (static_cast<unsigned>(byte) >> shift) & 0x3u;
            // The clock bit flips with every symbol, so equal pairs still differ: 0x1B gives 0, 5,
            // 2, 7. Four symbols per byte end on clock 1, so the end symbol 0 is a change too.
            symbols.push_back(static_cast<std::uint8_t>((clock << 2) | pair));
            clock = 1 - clock;
        }
    }
    symbols.push_back(kLedEndSymbol);
    return symbols;
}

} // namespace zelvo
