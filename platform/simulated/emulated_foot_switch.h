#pragma once

#include "emulated_firmware.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "programming_run_rules.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

// Gap between two key reports of one keystroke (one USB polling interval of the device).
constexpr Millis kReportInterval{8};
// Typematic behaviour of a held pedal whose repeat flag is set.
constexpr Millis kTypematicDelay{500};
constexpr Millis kTypematicInterval{33};
// A pedal stuck down stops repeating after this many repeats (about 33 s), so its output stays finite.
constexpr int kMaxRepeatsPerHold = 1000;
// Assignment of a device that was never programmed: pedal 1 types the B key, pedal 2 C and so on.
constexpr Keycode kFactoryPressKey = 0x0005;
// The inputs a payload carries.
constexpr int kPayloadInputs = 8;

// One boot-keyboard report the device types, due at a point of device time.
struct TypedReport {
    Millis due{0};
    KeyReport bytes;
};
bool operator==(const TypedReport& a, const TypedReport& b);
void PrintTo(const TypedReport& report, std::ostream* out);

// Another party (the desktop mirroring a lamp toggled on another keyboard) sets the lamps while the host holds
// one state of a sequence.
struct ForeignLampChange {
    std::size_t afterState = 0;  // counted like EmulatedFaults::unplugAfterState
    std::uint8_t lamps = 0;      // what the other party sets: all three lamps, as a keyboard lamp report does
    Millis after{5};             // how long after that state was set
};

// The device misreads one state: the lamps it sees differ from the ones the host set in these bits.
struct LampBitError {
    std::size_t state = 0;  // counted like EmulatedFaults::unplugAfterState
    std::uint8_t flipped = 0;
};

// A key the device types while a reception runs: a letter of an earlier reception typed late, or the pedal.
struct StrayKey {
    Millis afterStart{0};  // after the start symbol of the next reception
    Keycode key = 0;
};

// Misbehaviour a test or the demo can switch on.
struct EmulatedFaults {
    // The next N valid payloads are stored but their acknowledgement never gets typed.
    int unansweredPayloads = 0;
    // The next N valid payloads are stored and answered with a letter other than the expected one.
    int wrongLetterPayloads = 0;
    // Lamp requests are refused, so the lamp channel neither probes nor plays.
    bool channelNotAnswering = false;
    // These lamp requests, counted from 0 over every request since the device was plugged in, fail without
    // reaching the device, which stays there (a stalled endpoint, a request past its time limit).
    std::set<std::size_t> failedRequests;
    // Another program holds the device's input to itself, so exclusive access to it is refused.
    bool heldByAnotherProgram = false;
    // The device vanishes right after it received the lamp state with this 0-based number, counted over every
    // state it received since it was plugged in.
    std::optional<std::size_t> unplugAfterState;
    // The device vanishes right after it answered a channel probe, before anything is written.
    bool unplugAfterProbe = false;
    std::optional<ForeignLampChange> foreignLampChange;
    std::optional<LampBitError> bitError;
    // Typed once, during the next reception; a new reception does not withdraw it.
    std::optional<StrayKey> strayKeyDuringReception;
};

// The device's side of the programming protocol: a USB keyboard whose firmware reads the clocked lamp sequence,
// stores the assignment it carries and types an acknowledgement letter, and whose pedal types the stored keys.
//
// Lamp reception rules, the firmware's choices aside (see EmulatedFirmware):
//  - The firmware's reading decides which lamp states it takes, and when. A state equal to the one before is
//    no change (a host may set the lamps to what they already show, as the channel probe does).
//  - A taken state whose clock lamp (Scroll Lock) did not toggle is no step: the firmware reads the data lamps
//    on the clock edge.
//  - Its framing decides what begins a reception and what abandons one.
//  - After 43 bytes the next step closes the frame. Only a frame closed by all lamps off is checked; one that
//    fails, or is closed by another symbol, is a bad frame.
//  - A new reception cancels an acknowledgement that was not typed yet.
class EmulatedFootSwitch {
public:
    // `usbSerialNumber` is the USB serial string. Current devices carry a decimal number; a device whose string
    // is not a decimal number (or too large for 64 bits) has no serial a payload could match.
    // `pedalCount` pedals (1 to 8) can be pressed; the payload carries eight inputs all the same.
    explicit EmulatedFootSwitch(std::string usbSerialNumber, EmulatedFirmware firmware = heldStartFirmware(),
                                int pedalCount = 1);

    const std::string& usbSerialNumber() const { return usbSerialNumber_; }
    std::optional<std::uint64_t> serialValue() const { return serialValue_; }

    // One lamp state: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock; higher bits are ignored.
    // False when the request is refused (channel not answering, or the device is gone).
    bool showLamps(std::uint8_t lamps, Millis at);
    // The lamps as a host's query reads them at `at`: the last state anyone set, the host or another party.
    std::uint8_t lampsAt(Millis at);
    // A probe reached the device (it changes no lamp).
    void probed();
    // Device time passes to `at` without an input: a lamp state held long enough by then is taken.
    void catchUpTo(Millis at);
    bool answersLampRequests() const { return present_ && !faults_.channelNotAnswering; }
    // False once the device vanished (see EmulatedFaults::unplugAfterState).
    bool isPresent() const { return present_; }

    int pedalCount() const { return pedalCount_; }
    // `pedal` from 0; a pedal the device does not have, or a second one while one is held, does nothing.
    void pressPedal(Millis at, int pedal = 0);
    void releasePedal(Millis at);

    // The reports due at or before `upTo`, in due order; they are removed from the device.
    std::vector<TypedReport> takeTypedReports(Millis upTo);
    // When the device next has something to do: a report falls due (a typematic repeat included), or a lamp
    // state may be taken, which can end a reception and bring an answer. Nullopt when nothing is to come.
    std::optional<Millis> nextReportDue() const;

    EmulatedFaults& faults() { return faults_; }
    EmulatedFirmware& firmware() { return firmware_; }
    // What input 0 sends.
    const KeyAssignment& assignment() const { return inputs_[0]; }
    // What each input sends, input 0 first; those of pedals the device does not have too.
    const std::array<KeyAssignment, kPayloadInputs>& inputs() const { return inputs_; }
    // As they were stored in another process (ZELVO_SIMULATED_STATE).
    void restoreInputs(const std::array<KeyAssignment, kPayloadInputs>& inputs) { inputs_ = inputs; }
    int acceptedPayloads() const { return acceptedPayloads_; }
    // The bytes of the last reception that reached its end symbol, valid or not.
    const std::vector<std::uint8_t>& lastReceivedBytes() const { return lastReceivedBytes_; }

private:
    void applyForeignChangeUpTo(Millis at);
    void lampsChange(std::uint8_t seen, Millis at);
    void settle(Millis at, bool changing);
    bool stillShownAt(Millis when, Millis at, bool changing) const;
    Millis takeTime() const;
    std::optional<Millis> startRecognitionTime() const;
    void takeState(std::uint8_t lamps, Millis at);
    void startReception(Millis at);
    void appendDataSymbol(std::uint8_t lamps);
    void finishReception(std::uint8_t lamps, Millis at);
    bool payloadIsForMe(const std::vector<std::uint8_t>& payload) const;
    void store(const std::vector<std::uint8_t>& payload);
    void answer(const std::vector<std::uint8_t>& payload, Millis takenAt);
    void typeLetter(std::uint8_t letter, Millis due);
    void vanish();

    void cancelUntypedAnswer(Millis at);
    void queue(Millis due, std::uint8_t modifiers, std::uint8_t usage, bool isAnswer = false);
    Millis queueKeyDown(Keycode keycode, Millis at, bool isAnswer = false);
    void queueKeyStroke(Keycode keycode, Millis at, Millis held = kReportInterval, bool isAnswer = false);
    void queueRepeatsUpTo(Millis upTo);

    std::string usbSerialNumber_;
    std::optional<std::uint64_t> serialValue_;
    bool present_ = true;
    EmulatedFaults faults_;
    int pedalCount_ = 1;
    std::array<KeyAssignment, kPayloadInputs> inputs_;
    int acceptedPayloads_ = 0;
    std::size_t statesReceived_ = 0;
    std::size_t lampRequests_ = 0;

    EmulatedFirmware firmware_;
    // What a host's query reads, and a foreign change still to come.
    std::uint8_t hostLamps_ = 0;
    std::optional<std::pair<Millis, std::uint8_t>> foreignChangeDue_;
    std::optional<Millis> strayKeyDue_;

    // The lamps as the firmware reads them, since when, whether the receiver has taken that state yet, and
    // whether it was taken as a start by its hold.
    std::optional<std::uint8_t> lastLamps_;
    Millis lastLampsSince_{0};
    bool lastLampsTaken_ = true;
    bool startRecognised_ = false;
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
    int heldPedal_ = 0;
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
