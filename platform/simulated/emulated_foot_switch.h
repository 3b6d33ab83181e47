#pragma once

#include "hid_backend.h"
#include "key_catalog.h"
#include "programming_run_rules.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

// Device time. The emulated device never looks at a clock of its own; every input carries its time stamp.
using Millis = std::chrono::milliseconds;

// How long the firmware takes from the end symbol to typing its acknowledgement letter.
constexpr Millis kDefaultAnswerDelay{60};
// Gap between two key reports of one keystroke (one USB polling interval of the device).
constexpr Millis kReportInterval{8};
// Typematic behaviour of a held pedal whose repeat flag is set.
constexpr Millis kTypematicDelay{500};
constexpr Millis kTypematicInterval{33};
// A pedal stuck down stops repeating after this many repeats (about 33 s), so its output stays finite.
constexpr int kMaxRepeatsPerHold = 1000;
// Lamp timing the receiver relies on: the start symbol is held longer than a data symbol, and a reception that
// sees no lamp change for longer than the time-out is abandoned.
constexpr Millis kStartHoldMin{100};
constexpr Millis kReceiveTimeout{1000};
// Assignment of a device that was never programmed: the pedal types the B key.
constexpr Keycode kFactoryPressKey = 0x0005;

// One boot-keyboard report the device types, due at a point of device time.
struct TypedReport {
    Millis due{0};
    KeyReport bytes;
};
bool operator==(const TypedReport& a, const TypedReport& b);
void PrintTo(const TypedReport& report, std::ostream* out);

// Misbehaviour a test or the demo can switch on.
struct EmulatedFaults {
    // The next N valid payloads are stored but their acknowledgement never gets typed.
    int unansweredPayloads = 0;
    // The next N valid payloads are stored and answered with a letter other than the expected one.
    int wrongLetterPayloads = 0;
    // Device time from the end symbol to the acknowledgement letter.
    Millis answerDelay = kDefaultAnswerDelay;
    // Lamp requests are refused, so the lamp channel neither probes nor plays.
    bool channelNotAnswering = false;
    // The device vanishes right after it received the lamp state with this 0-based number, counted over every
    // state it received since it was plugged in.
    std::optional<std::size_t> unplugAfterState;
};

// The device's side of the programming protocol: a USB keyboard whose firmware reads the clocked lamp sequence,
// stores the assignment it carries and types an acknowledgement letter, and whose pedal types the stored keys.
//
// Lamp reception rules:
//  - A lamp state equal to the previous one is no step and is ignored (a host may set the lamps to what they
//    already show, as the channel probe does).
//  - A change of the data lamps alone is no step: the firmware samples them when the clock lamp (Scroll Lock)
//    toggles, so a host may set the lamps one at a time as long as the clock comes last.
//  - All lamps on begins a reception when none is running, after a framing error, or when it was held at least
//    kStartHoldMin (data symbols are shorter), so a sequence that starts again begins anew.
//  - No clock step for longer than kReceiveTimeout abandons a reception.
//  - After 43 bytes the next step must be all lamps off; only then is the payload checked.
//  - A new reception cancels an acknowledgement that was not typed yet.
class EmulatedFootSwitch {
public:
    // `usbSerialNumber` is the USB serial string. Current devices carry a decimal number; a device whose string
    // is not a decimal number (or too large for 64 bits) has no serial a payload could match.
    explicit EmulatedFootSwitch(std::string usbSerialNumber);

    const std::string& usbSerialNumber() const { return usbSerialNumber_; }
    std::optional<std::uint64_t> serialValue() const { return serialValue_; }

    // One lamp state: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock; higher bits are ignored.
    // False when the request is refused (channel not answering, or the device is gone).
    bool showLamps(std::uint8_t lamps, Millis at);
    bool answersLampRequests() const { return present_ && !faults_.channelNotAnswering; }
    // False once the device vanished (see EmulatedFaults::unplugAfterState).
    bool isPresent() const { return present_; }

    void pressPedal(Millis at);
    void releasePedal(Millis at);

    // The reports due at or before `upTo`, in due order; they are removed from the device.
    std::vector<TypedReport> takeTypedReports(Millis upTo);
    // When the next report falls due (a typematic repeat included); nullopt when the device will type nothing.
    std::optional<Millis> nextReportDue() const;

    EmulatedFaults& faults() { return faults_; }
    const KeyAssignment& assignment() const { return assignment_; }
    int acceptedPayloads() const { return acceptedPayloads_; }
    // The bytes of the last reception that reached its end symbol, valid or not.
    const std::vector<std::uint8_t>& lastReceivedBytes() const { return lastReceivedBytes_; }

private:
    void receiveStep(std::uint8_t lamps, Millis at);
    void startReception(Millis at);
    void dropReception();
    void appendDataSymbol(std::uint8_t lamps);
    void finishReception(std::uint8_t lamps, Millis at);
    bool payloadIsForMe(const std::vector<std::uint8_t>& payload) const;
    void store(const std::vector<std::uint8_t>& payload);
    void answer(const std::vector<std::uint8_t>& payload, Millis endAt);
    void vanish();

    void cancelUntypedAnswer(Millis at);
    void queue(Millis due, std::uint8_t modifiers, std::uint8_t usage, bool isAnswer = false);
    Millis queueKeyDown(Keycode keycode, Millis at, bool isAnswer = false);
    void queueKeyStroke(Keycode keycode, Millis at, bool isAnswer = false);
    void queueRepeatsUpTo(Millis upTo);

    std::string usbSerialNumber_;
    std::optional<std::uint64_t> serialValue_;
    bool present_ = true;
    EmulatedFaults faults_;
    KeyAssignment assignment_{kFactoryPressKey, 0, false};
    int acceptedPayloads_ = 0;
    std::size_t statesReceived_ = 0;

    // Lamp receiver.
    std::optional<std::uint8_t> lastLamps_;
    // The lamps when the clock last toggled (or all came on), and when that was.
    std::optional<std::uint8_t> lastSymbol_;
    Millis lastSymbolAt_{0};
    bool receiving_ = false;
    std::vector<std::uint8_t> receivedBytes_;
    std::uint8_t byteInProgress_ = 0;
    int pairsInByte_ = 0;
    std::vector<std::uint8_t> lastReceivedBytes_;
    // When the acknowledgement still to be typed begins; its reports carry `isAnswer`.
    std::optional<Millis> answerDue_;

    // Pedal.
    bool pedalHeld_ = false;
    Millis pressKeyDownAt_{0};
    Millis nextRepeatDue_{0};
    int repeatsLeft_ = 0;

    struct QueuedReport {
        TypedReport report;
        bool isAnswer = false;
    };
    // Kept in due order; reports due at the same time keep the order they were typed in.
    std::vector<QueuedReport> typed_;
};

} // namespace zelvo
