#pragma once

#include "key_catalog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo {

constexpr std::size_t kZelvo48PayloadSize = 43;
constexpr std::uint8_t kZelvo48TypeByte = 0x0A;

// Lamp symbols: bit 0 Num Lock, bit 1 Caps Lock (data bits), bit 2 Scroll Lock (clock).
constexpr std::uint8_t kLedStartSymbol = 7;
constexpr std::uint8_t kLedEndSymbol = 0;

void mergePressReleaseKeys(const std::vector<Keycode>& press, const std::vector<Keycode>& release,
                           std::uint64_t pairCount, std::vector<Keycode>& out);

std::vector<std::uint8_t> buildZelvo48Payload(std::uint32_t serialValue, std::uint8_t typeByte,
                                              std::uint8_t repeatMask, const std::vector<Keycode>& keys);

// 'a' .. 'p': 0x61 + low four bits of the complemented 8-bit byte sum.
std::uint8_t checksumByte(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> encodeClockedLedSequence(const std::vector<std::uint8_t>& bytes, bool appendChecksum);

} // namespace zelvo
