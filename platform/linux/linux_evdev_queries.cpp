/*
 * Reads the kernel's current state of an input event node whose descriptor the caller keeps open.
 * The state queries have the kernel fill a bitmap with one bit per code, then fold it into a byte
 * or a yes/no. A failed ioctl gives an empty optional, so "cannot say" stays distinct from
 * "nothing held".
 */
#include "linux_evdev_queries.h"

#include "linux_key_codes.h"

#include <linux/input.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace zelvo {

namespace {

// Code n sits in byte n / 8 at bit n % 8: code 29 is byte 3, bit 5. A code past the array reads as
// clear.
template <std::size_t N>
bool bitIsSet(const std::array<std::uint8_t, N>& bits, unsigned bit) {
    return bit / 8 < N && (bits[bit / 8] & (1u << (bit % 8))) != 0;
}

constexpr std::size_t kKeyBytes = (KEY_MAX + 7) / 8 + 1;

// The buffer starts zeroed because the kernel may fill less than all of it, and anyKeyHeld() looks
// at every byte.
std::optional<std::array<std::uint8_t, kKeyBytes>> keyBits(int fd) {
    std::array<std::uint8_t, kKeyBytes> bits{};
    if (::ioctl(fd, EVIOCGKEY(sizeof bits), bits.data()) < 0) {
        return std::nullopt;
    }
    return bits;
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
    const auto bits = keyBits(fd);
    if (!bits) {
        return std::nullopt;
    }
    std::uint8_t modifiers = 0;
    // KEY_RIGHTMETA is the highest modifier code, so the scan can end there; other held keys
    // contribute 0.
    for (unsigned code = 0; code <= KEY_RIGHTMETA; ++code) {
        if (bitIsSet(*bits, code)) {
            modifiers = static_cast<std::uint8_t>(modifiers | modifierBitForEvdevKey(static_cast<std::uint16_t>(code)));
        }
    }
    return modifiers;
}

std::optional<bool> EvdevQueries::anyKeyHeld(int fd) const {
    const auto bits = keyBits(fd);
    if (!bits) {
        return std::nullopt;
    }
    return std::any_of(bits->begin(), bits->end(), [](std::uint8_t byte) { return byte != 0; });
}

int EvdevQueries::grab(int fd, bool exclusive) const {
    return ::ioctl(fd, EVIOCGRAB, exclusive ? 1 : 0) == 0 ? 0 : errno;
}

} // namespace zelvo
