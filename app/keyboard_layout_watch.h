#pragma once

#include <functional>

namespace zelvo {

// Calls `changed` on the GUI thread whenever the toolkit's keymap changes: the user switched layouts, or a
// Wayland compositor sent its keymap only after the window had drawn its first labels. Ends with the object.
class KeyboardLayoutWatch {
public:
    explicit KeyboardLayoutWatch(std::function<void()> changed);
    ~KeyboardLayoutWatch();
    KeyboardLayoutWatch(const KeyboardLayoutWatch&) = delete;
    KeyboardLayoutWatch& operator=(const KeyboardLayoutWatch&) = delete;

private:
    std::function<void()> changed_;
    void* keymap_ = nullptr;
    unsigned long handler_ = 0;
};

} // namespace zelvo
