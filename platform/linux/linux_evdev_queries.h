#pragma once

#include <cstdint>
#include <optional>

// What the backend asks of an open input event node through ioctls. It sits behind this class so that tests over
// a prepared /dev, which holds no real event nodes, can give their own answers.
namespace zelvo {

class EvdevQueries {
public:
    virtual ~EvdevQueries() = default;
    // The lamps as the input core holds them, as a lamp symbol: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
    virtual std::optional<std::uint8_t> lampState(int fd) const;
    // The modifier keys held right now, as the boot-report modifier byte.
    virtual std::optional<std::uint8_t> heldModifiers(int fd) const;
    // Whether any key of the node is down right now.
    virtual std::optional<bool> anyKeyHeld(int fd) const;
    // Makes this handle the only one that receives the node's events and may change its lamps (or ends that).
    // 0, or the errno of the refusal (EBUSY: another program holds it).
    virtual int grab(int fd, bool exclusive) const;
};

} // namespace zelvo
