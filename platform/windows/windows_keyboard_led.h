#pragma once

#include "hid_backend.h"
#include "lamp_player.h"
#include "windows_system_calls.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelvo {

// The address of one foot switch's lamp channel: the device path of its HID keyboard collection.
struct WindowsFootSwitch {
    std::wstring path;
    std::uint16_t productId = 0;
};

enum class ProgressStage : int {
    SendingLedState = 10,
};

struct ProgressEvent {
    ProgressStage stage = ProgressStage::SendingLedState;
    std::int32_t current = 0;
    std::int32_t total = 0;
    std::string code;
    std::string message;
    std::string detail;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
};

using ProgressCallback = std::function<void(const ProgressEvent& event)>;

// Lamp flags (KEYBOARD_*_LOCK_ON) for a 3-bit symbol: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
std::uint16_t ledFlagsForSymbol(std::uint8_t symbol);

// Opens the keyboard collection without read or write rights, for overlapped indicator requests.
HANDLE openFootSwitch(const std::wstring& path, const WindowsSystemCalls& calls = windowsSystemCalls());

// One overlapped DeviceIoControl, given up after `timeoutMs` (last error WAIT_TIMEOUT then). `event` is a
// manual-reset event of the caller. The request works on its own heap copies of the buffers; `output` is
// filled only when the request succeeded.
bool ioctlWithTimeout(HANDLE device, HANDLE event, DWORD controlCode, const void* input, DWORD inputSize,
                      void* output, DWORD outputSize, DWORD timeoutMs,
                      const WindowsSystemCalls& calls = windowsSystemCalls());

// Requests that were given up on and whose cancellation the driver has not finished yet. Their OVERLAPPED
// record and buffers are kept alive until it has (they are released by a later request or by this query).
std::size_t unfinishedAbandonedRequests();

// Reads the lamps and writes the same state back: tells whether the channel answers, changes nothing.
bool probeWindowsKeyboardLed(const WindowsFootSwitch& footSwitch, DWORD timeoutMs,
                             const WindowsSystemCalls& calls = windowsSystemCalls());

// Plays `states` on the lamps, holding the first for `firstStepMs` (<= 0: `stepMs`) and the others for
// `stepMs`, each counted from when its state was set. `progress` hears about each state before it is sent, on
// this thread, within the hold before. The lamps are read back at the end of every hold; when someone else
// changed them the write plays on to its end, then fails and sets `*lampsChangedByOthers` (if given). Failures
// print one line to stderr.
bool writeWindowsKeyboardLedSequence(const WindowsFootSwitch& footSwitch, const std::vector<std::uint8_t>& states,
                                     std::int32_t stepMs, std::int32_t firstStepMs, const ProgressCallback& progress,
                                     const WindowsSystemCalls& calls = windowsSystemCalls(),
                                     bool* lampsChangedByOthers = nullptr);

// The clock the lamp player sets the lamps by: the performance counter, as a RunTime.
RunTime performanceCounterNow(const WindowsSystemCalls& calls = windowsSystemCalls());

// One foot switch's part of a write of several.
struct IndicatorWrite {
    WindowsFootSwitch footSwitch;
    const std::vector<std::uint8_t>* states = nullptr;
    LampWriteControl* control = nullptr;
    bool written = false;
    bool lampsChangedByOthers = false;
};

// Plays each write's states on its foot switch's lamps at the same time, as writeWindowsKeyboardLedSequence
// plays one, each with its own holds, where `threads` says (a write on the player's threads hears `progress`
// relayed on this thread while the lamps play on, so a window's modal loop inside it holds no lamp state
// longer). A foot switch that cannot be opened or queried is not written.
void playWindowsKeyboardLedSequences(std::vector<IndicatorWrite>& writes, std::int32_t stepMs,
                                     std::int32_t firstStepMs, const LampWritesProgress& progress,
                                     LampThreads threads, const WindowsSystemCalls& calls = windowsSystemCalls());

} // namespace zelvo
