#include "linux_evdev_queries.h"

#include "linux_key_codes.h"

#include <linux/input.h>
#include <sys/ioctl.h>

#include <array>

namespace zelvo {

namespace {

template <std::size_t N>
bool bitIsSet(const std::array<std::uint8_t, N>& bits, unsigned bit) {
    return bit / 8 < N && (bits[bit / 8] & (1u << (bit % 8))) != 0;
}

} // namespace

std::optional<std::uint8_t> EvdevQueries::lampState(int fd) const {
    std::array<std::uint8_t, (LED_MAX + 7) / 8 + 1> bits{};
    if (::ioctl(fd, EVIOCGLED(sizeof bits), bits.data()) < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>((bitIsSet(bits, LED_NUML) ? 0x01 : 0) | (bitIsSet(bits, LED_CAPSL) ? 0x02 : 0) |
                                     (bitIsSet(bits, LED_SCROLLL) ? 0x04 : 0));
}

std::optional<std::uint8_t> EvdevQueries::heldModifiers(int fd) const {
    std::array<std::uint8_t, (KEY_MAX + 7) / 8 + 1> bits{};
    if (::ioctl(fd, EVIOCGKEY(sizeof bits), bits.data()) < 0) {
        return std::nullopt;
    }
    std::uint8_t modifiers = 0;
    for (unsigned code = 0; code <= KEY_RIGHTMETA; ++code) {
        if (bitIsSet(bits, code)) {
            modifiers = static_cast<std::uint8_t>(modifiers | modifierBitForEvdevKey(static_cast<std::uint16_t>(code)));
        }
    }
    return modifiers;
}

} // namespace zelvo
