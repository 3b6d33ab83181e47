#include "linux_keyboard_led.h"

#include "linux_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

namespace zelvo {

namespace {

constexpr std::uint8_t kSymbolNumLock = 0x01;
constexpr std::uint8_t kSymbolCapsLock = 0x02;
constexpr std::uint8_t kSymbolScrollLock = 0x04;

input_event makeEvent(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

ScopedFd openLampNode(const EvdevNode& lamps) {
    return ScopedFd(::open(lamps.node.c_str(), O_WRONLY | O_CLOEXEC));
}

// 0 on success, else the errno of the failed write.
int writeSymbol(int fd, std::uint8_t symbol) {
    const auto events = ledEventsForSymbol(symbol);
    const auto* data = reinterpret_cast<const char*>(events.data());
    std::size_t left = sizeof events;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::optional<bool> lampIsLit(const EvdevNode& lamps, const char* lampName) {
    const std::string inputName = lamps.inputDirectory.substr(lamps.inputDirectory.find_last_of('/') + 1);
    const auto brightness = readAttribute(lamps.inputDirectory + "/" + inputName + "::" + lampName + "/brightness");
    if (!brightness || brightness->empty()) {
        return std::nullopt;
    }
    return *brightness != "0";
}

std::optional<std::uint8_t> currentSymbol(const EvdevNode& lamps) {
    const auto num = lampIsLit(lamps, "numlock");
    const auto caps = lampIsLit(lamps, "capslock");
    const auto scroll = lampIsLit(lamps, "scrolllock");
    if (!num || !caps || !scroll) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>((*num ? kSymbolNumLock : 0) | (*caps ? kSymbolCapsLock : 0) |
                                     (*scroll ? kSymbolScrollLock : 0));
}

} // namespace

std::array<input_event, 4> ledEventsForSymbol(std::uint8_t symbol) {
    return {
        makeEvent(EV_LED, LED_NUML, (symbol & kSymbolNumLock) != 0 ? 1 : 0),
        makeEvent(EV_LED, LED_CAPSL, (symbol & kSymbolCapsLock) != 0 ? 1 : 0),
        makeEvent(EV_LED, LED_SCROLLL, (symbol & kSymbolScrollLock) != 0 ? 1 : 0),
        makeEvent(EV_SYN, SYN_REPORT, 0),
    };
}

std::int32_t pauseAfterState(std::size_t index, std::size_t count, std::int32_t stepMs, std::int32_t firstStepMs) {
    if (index + 1 >= count) {
        return 0;
    }
    const std::int32_t pause = index == 0 && firstStepMs > 0 ? firstStepMs : stepMs;
    return pause > 0 ? pause : 0;
}

bool writeEvdevLedSequence(const std::optional<EvdevNode>& lamps, const std::vector<std::uint8_t>& states,
                           std::int32_t stepMs, std::int32_t firstStepMs, const LedProgressCallback& progress) {
    ScopedFd node;
    int openError = ENOENT;  // an interface without a lamp node reads like a node that has gone
    if (lamps) {
        node = openLampNode(*lamps);
        openError = errno;
    }
    if (!node.valid()) {
        std::cerr << "Opening foot switch failed: " << openError << '\n';
        return false;
    }
    const std::size_t count = states.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (progress) {
            progress(i + 1, count);
        }
        if (const int failure = writeSymbol(node.get(), states[i])) {
            std::cerr << "Setting LED state failed at state " << i << ": " << failure << '\n';
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseAfterState(i, count, stepMs, firstStepMs)));
    }
    return true;
}

bool probeEvdevLeds(const std::optional<EvdevNode>& lamps) {
    const auto symbol = lamps ? currentSymbol(*lamps) : std::nullopt;
    if (!symbol) {
        return false;
    }
    const ScopedFd node = openLampNode(*lamps);
    return node.valid() && writeSymbol(node.get(), *symbol) == 0;
}

} // namespace zelvo
