#pragma once

#include <cstdint>
#include <optional>

// The questions the backend asks an open input event node through ioctls. They sit behind this class so that
// tests over a prepared /dev, which holds no real event nodes, can give their own answers.
namespace zelvo {

class EvdevQueries {
public:
    virtual ~EvdevQueries() = default;
    // The lamps as the input core holds them, as a lamp symbol: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
    virtual std::optional<std::uint8_t> lampState(int fd) const;
    // The modifier keys held right now, as the boot-report modifier byte.
    virtual std::optional<std::uint8_t> heldModifiers(int fd) const;
};

} // namespace zelvo
