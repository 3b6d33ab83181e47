/*
 * Emulates the foot switch in software: it reads lamp states as a serial link, stores the key
 * assignments they carry and types key reports in return. A lamp report enters through showLamps,
 * becomes a state the firmware may take or miss, then a symbol, a byte and at last a payload,
 * whose answer letter joins the same time-ordered queue as the pedal keys. takeTypedReports drains
 * that queue. Everything due since the previous call is worked out from the time stamp passed in,
 * and nothing settled is undone, so callers must pass times that do not run backwards.
 */
#include "emulated_foot_switch.h"

#include "zelvo_protocol.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <utility>

namespace zelvo {

namespace {

constexpr std::uint8_t kLampMask = 0x07;
constexpr std::uint8_t kClockLamp = 0x04;
constexpr std::uint8_t kFirstLetterUsage = 0x04;
constexpr std::size_t kKeyReportSize = 8;

// Digits only: empty text, any other character or a value beyond 64 bits gives nothing, and
// payloadIsForMe then accepts no payload.
std::optional<std::uint64_t> decimalValue(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because the unsigned product would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits, a 6 does not.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// A keycode holds the modifier bits in its high byte and the key usage in its low byte: 0x0204 is
// modifiers 0x02 with usage 0x04.
std::uint8_t modifiersOfKey(Keycode keycode) { return static_cast<std::uint8_t>(keycode >> 8); }
std::uint8_t usageOfKey(Keycode keycode) { return static_cast<std::uint8_t>(keycode & 0xFF); }

Keycode keycodeAt(const std::vector<std::uint8_t>& payload, std::size_t offset) {
    return static_cast<Keycode>((payload[offset] << 8) | payload[offset + 1]);
}

// The check letter, 0..15 for A..P, of the bytes a reception gathered.
std::uint8_t checkLetterOf(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : bytes) {
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    // Only the low four bits of the sum matter: a sum of 0x35 inverts to 0xCA, which leaves 10,
    // the letter K.
    return static_cast<std::uint8_t>(~sum & 0x0F);
}

void printHexBytes(const std::vector<std::uint8_t>& bytes, std::ostream* out) {
    // std::hex stays set on a stream, so the caller's flags are put back or its later numbers
    // would print in hex.
    const auto flags = out->flags();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        *out << (i == 0 ? "" : " ") << std::hex << std::setw(2) << std::setfill('0') << int{bytes[i]};
    }
    out->flags(flags);
}

} // namespace

bool operator==(const TypedReport& a, const TypedReport& b) { return a.due == b.due && a.bytes == b.bytes; }

void PrintTo(const TypedReport& report, std::ostream* out) {
    *out << "{due " << report.due.count() << " ms: ";
    printHexBytes(report.bytes, out);
    *out << "}";
}

// The serial value is parsed from the member, since the parameter has been moved from by then;
// usbSerialNumber_ therefore has to be declared before serialValue_.
EmulatedFootSwitch::EmulatedFootSwitch(std::string usbSerialNumber, EmulatedFirmware firmware, int pedalCount)
    : usbSerialNumber_(std::move(usbSerialNumber)), serialValue_(decimalValue(usbSerialNumber_)),
      pedalCount_(std::clamp(pedalCount, 1, kPayloadInputs)), firmware_(std::move(firmware)) {
    for (int input = 0; input < kPayloadInputs; ++input) {
        inputs_[static_cast<std::size_t>(input)] = KeyAssignment{static_cast<Keycode>(kFactoryPressKey + input), 0, false};
    }
}

bool EmulatedFootSwitch::showLamps(std::uint8_t lamps, Millis at) {
    // A request is numbered only while the device answers requests, starting at 0. One that fails
    // here changes neither the lamps nor the count of received states.
    if (!answersLampRequests() || faults_.failedRequests.count(lampRequests_++) > 0) {
        return false;
    }
    // The outgoing state must be settled up to now before it is replaced, or a state held long
    // enough would be lost.
    catchUpTo(at);
    lamps = static_cast<std::uint8_t>(lamps & kLampMask);
    // Kept apart from `seen`: a simulated bit error reaches the receiver only, while lampsAt goes
    // on reporting what was set.
    hostLamps_ = lamps;
    const std::size_t index = statesReceived_++;
    std::uint8_t seen = lamps;
    if (faults_.bitError && faults_.bitError->state == index) {
        seen = static_cast<std::uint8_t>((seen ^ faults_.bitError->flipped) & kLampMask);
    }
    lampsChange(seen, at);
    if (faults_.foreignLampChange && faults_.foreignLampChange->afterState == index) {
        foreignChangeDue_ = std::make_pair(at + faults_.foreignLampChange->after,
                                           static_cast<std::uint8_t>(faults_.foreignLampChange->lamps & kLampMask));
    }
    // The unplug comes after the state was processed, so this request still succeeds.
    if (faults_.unplugAfterState == index) {
        vanish();
    }
    return true;
}

std::uint8_t EmulatedFootSwitch::lampsAt(Millis at) {
    catchUpTo(at);
    return hostLamps_;
}

void EmulatedFootSwitch::probed() {
    if (faults_.unplugAfterProbe) {
        vanish();
    }
}

// The device has no clock of its own: whatever happened between its last input and `at` happens now.
void EmulatedFootSwitch::catchUpTo(Millis at) {
    // The foreign change goes first because it ends the current state at its own due time. With a
    // 40 ms hold, a state from 0 replaced at 1 would otherwise be taken when catching up to 50.
    applyForeignChangeUpTo(at);
    settle(at, false);
}

void EmulatedFootSwitch::applyForeignChangeUpTo(Millis at) {
    if (foreignChangeDue_ && foreignChangeDue_->first <= at) {
        const auto [due, lamps] = *foreignChangeDue_;
        foreignChangeDue_.reset();
        hostLamps_ = lamps;
        // Uses the due time, not the caller's, so the result does not depend on how often the
        // device is polled.
        lampsChange(lamps, due);
    }
}

void EmulatedFootSwitch::lampsChange(std::uint8_t seen, Millis at) {
    // A repeated report is not a new state; the hold of the current one keeps running from its
    // first appearance.
    if (lastLamps_ == seen) {
        return;
    }
    // Last chance for the outgoing state, which must run before the fields below are overwritten.
    settle(at, true);
    lastLamps_ = seen;
    lastLampsSince_ = at;
    lastLampsTaken_ = false;
    startRecognised_ = false;
    // A firmware that reads every report takes this one now.
    settle(at, false);
}

// Hands the current lamp state to the receiver once the firmware's reading takes it, and recognises a start by
// its hold. `changing`: the state ends at `at`, so whatever it did not reach by then it never reaches.
void EmulatedFootSwitch::settle(Millis at, bool changing) {
    if (!lastLamps_) {
        return;
    }
    if (!lastLampsTaken_ && stillShownAt(takeTime(), at, changing)) {
        lastLampsTaken_ = true;
        takeState(*lastLamps_, takeTime());
    }
    const std::optional<Millis> startAt = startRecognitionTime();
    if (startAt && stillShownAt(*startAt, at, changing)) {
        startRecognised_ = true;
        // The reception counts from when the lamps came on, not from when the hold was recognised,
        // so the receive timeout and any stray key are measured from there.
        startReception(lastLampsSince_);
    }
}

// A sample taken the moment the state changes already sees the next state; a hold that ends that moment was
// held long enough.
bool EmulatedFootSwitch::stillShownAt(Millis when, Millis at, bool changing) const {
    if (changing && firmware_.reading == LampReading::Sampled) {
        return when < at;
    }
    return when <= at;
}

// When the firmware's reading takes the current state, provided it stays until then.
Millis EmulatedFootSwitch::takeTime() const {
    switch (firmware_.reading) {
    case LampReading::EveryReport:
        return lastLampsSince_;
    case LampReading::Sampled: {
        // A period of 0 would divide by zero, so 1 ms is the least.
        const Millis::rep period = std::max<Millis::rep>(firmware_.samplePeriod.count(), 1);
        // Rounds up to the next multiple of the period: with 10 ms, a state from 23 is seen at 30,
        // and one from 30 at 30.
        return Millis{(lastLampsSince_.count() + period - 1) / period * period};
    }
    case LampReading::Held:
        return lastLampsSince_ + firmware_.minDataHold;
    }
    return lastLampsSince_;
}

// When all lamps on, still shown, counts as a start by its hold; nullopt when nothing is to be recognised.
std::optional<Millis> EmulatedFootSwitch::startRecognitionTime() const {
    // One hold gives one start; lampsChange clears the mark when the lamps next change.
    if (firmware_.framing != FrameFinding::StartByItsHold || lastLamps_ != kLedStartSymbol || startRecognised_) {
        return std::nullopt;
    }
    return lastLampsSince_ + firmware_.minStartHold;
}

void EmulatedFootSwitch::takeState(std::uint8_t lamps, Millis at) {
    // No timer runs: an expired reception is noticed only when the next state is taken. That same
    // state may then begin a new one, and a gap of exactly the timeout still counts as in time.
    if (receiving_ && firmware_.framing != FrameFinding::NeverResynchronises &&
        at - lastSymbolAt_ > firmware_.receiveTimeout) {
        receiving_ = false;
    }
    if (!receiving_) {
        if (lamps == kLedStartSymbol && firmware_.framing != FrameFinding::StartByItsHold) {
            startReception(at);
        }
        return;
    }
    // A symbol counts only if the clock lamp flipped: 0x07 to 0x03 does, 0x03 to 0x01 does not. A
    // skipped state does not renew the receive timeout either.
    if (((*lastSymbol_ ^ lamps) & kClockLamp) == 0) {
        // Only the data lamps moved: the firmware reads them on the clock edge.
        return;
    }
    lastSymbol_ = lamps;
    lastSymbolAt_ = at;
    // With the payload full, the next clock step is the closing symbol and carries no data.
    if (receivedBytes_.size() == kZelvo48PayloadSize) {
        finishReception(lamps, at);
    } else {
        appendDataSymbol(lamps);
    }
}

void EmulatedFootSwitch::startReception(Millis at) {
    // A new start withdraws the previous answer if its key has not gone down yet.
    cancelUntypedAnswer(at);
    if (faults_.strayKeyDuringReception) {
        queueKeyStroke(faults_.strayKeyDuringReception->key, at + faults_.strayKeyDuringReception->afterStart);
        faults_.strayKeyDuringReception.reset();
    }
    receiving_ = true;
    lastSymbol_ = kLedStartSymbol;
    lastSymbolAt_ = at;
    // Bytes and pairs left from a broken-off reception would shift everything that follows.
    receivedBytes_.clear();
    byteInProgress_ = 0;
    pairsInByte_ = 0;
}

void EmulatedFootSwitch::appendDataSymbol(std::uint8_t lamps) {
    // Caps Lock carries the higher bit of the pair, Num Lock the lower; the most significant pair comes first.
    byteInProgress_ = static_cast<std::uint8_t>((byteInProgress_ << 2) | (lamps & 0x03));
    // Four pairs make a byte: 1, 0, 2, 1 give 01 00 10 01, which is 0x49.
    if (++pairsInByte_ == 4) {
        receivedBytes_.push_back(byteInProgress_);
        byteInProgress_ = 0;
        pairsInByte_ = 0;
    }
}

void EmulatedFootSwitch::finishReception(std::uint8_t lamps, Millis at) {
    receiving_ = false;
    const bool closed = lamps == kLedEndSymbol || firmware_.check == FrameCheck::SerialDigitsOnly;
    if (closed) {
        // Recorded for every closed frame, also one addressed to another device.
        lastReceivedBytes_ = receivedBytes_;
    }
    if (closed && payloadIsForMe(receivedBytes_)) {
        store(receivedBytes_);
        ++acceptedPayloads_;
        answer(receivedBytes_, at);
    } else if (firmware_.badFrame == BadFrame::TypesALetter) {
        // Goes straight to typeLetter, so a bad frame uses up none of the faults that answer()
        // counts down.
        typeLetter(checkLetterOf(receivedBytes_), at + firmware_.answerDelay);
    }
}

bool EmulatedFootSwitch::payloadIsForMe(const std::vector<std::uint8_t>& payload) const {
    const bool whole = firmware_.check == FrameCheck::Whole;
    if (!serialValue_ || (whole && payload[0] != 0x00)) {
        return false;
    }
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::uint8_t digitXor = 0;
    for (unsigned j = 0; j < 7; ++j) {
        // Takes the low 28 bits of the serial, highest digit first: 1234567 is 0x12D687 and must
        // appear as the characters 012D687 in bytes 2 to 8.
        const auto nibble = static_cast<unsigned>((*serialValue_ >> (24 - 4 * j)) & 0xF);
        const auto digit = static_cast<std::uint8_t>(kHexDigits[nibble]);
        if (payload[2 + j] != digit) {
            return false;
        }
        digitXor = static_cast<std::uint8_t>(digitXor ^ digit);
    }
    return !whole || payload[9] == digitXor;
}

// Input i's press and release are key slots 2i and 2i+1; the repeat mask sits between slots 7 and 8.
void EmulatedFootSwitch::store(const std::vector<std::uint8_t>& payload) {
    // Slot 7 fills bytes 24 and 25, the repeat mask is byte 26, and slot 8 starts at 27, hence the
    // extra 1 from slot 8 on.
    const auto slotAt = [](int slot) { return static_cast<std::size_t>(slot < 8 ? 10 + 2 * slot : 11 + 2 * slot); };
    for (int input = 0; input < kPayloadInputs; ++input) {
        if (input >= pedalCount_ && !firmware_.storesInputsBeyondItsPedals) {
            continue;
        }
        KeyAssignment& stored = inputs_[static_cast<std::size_t>(input)];
        stored.press = keycodeAt(payload, slotAt(2 * input));
        stored.release = keycodeAt(payload, slotAt(2 * input + 1));
        // Bit i belongs to input i: a mask of 0x05 makes inputs 0 and 2 repeat.
        stored.repeat = (payload[26] >> input & 0x01) != 0;
    }
}

void EmulatedFootSwitch::answer(const std::vector<std::uint8_t>& payload, Millis takenAt) {
    // The payload is already stored and counted here; only the acknowledgement is withheld. A
    // withheld answer leaves the wrong-letter count untouched.
    if (faults_.unansweredPayloads > 0) {
        --faults_.unansweredPayloads;
        return;
    }
    std::uint8_t letter = checkLetterOf(payload);
    if (faults_.wrongLetterPayloads > 0) {
        --faults_.wrongLetterPayloads;
        // The next letter, wrapping from P to A, so it always differs from the right one.
        letter = static_cast<std::uint8_t>((letter + 1) & 0x0F);
    }
    typeLetter(letter, takenAt + firmware_.answerDelay);
}

// `letter` 0..15 stands for A..P.
void EmulatedFootSwitch::typeLetter(std::uint8_t letter, Millis due) {
    // An answer already being typed is past cancelling; only the new one may still be withdrawn.
    for (QueuedReport& queued : typed_) {
        queued.isAnswer = false;
    }
    queueKeyStroke(static_cast<Keycode>(kFirstLetterUsage + letter), due, firmware_.letterHeld, true);
    answerDue_ = due;
}

void EmulatedFootSwitch::cancelUntypedAnswer(Millis at) {
    // Key-down and key-up carry the same mark and go together. Once the key is down, its key-up
    // stays queued, so the letter is not left pressed.
    if (answerDue_ && *answerDue_ > at) {
        typed_.erase(std::remove_if(typed_.begin(), typed_.end(),
                                    [](const QueuedReport& queued) { return queued.isAnswer; }),
                     typed_.end());
    }
    answerDue_.reset();
}

void EmulatedFootSwitch::vanish() {
    present_ = false;
    receiving_ = false;
    pedalHeld_ = false;
    // Reports not yet fetched are lost with the device; the stored assignments stay.
    typed_.clear();
    answerDue_.reset();
    foreignChangeDue_.reset();
}

void EmulatedFootSwitch::pressPedal(Millis at, int pedal) {
    // One pedal at a time: a second press is ignored until the first is released.
    if (!present_ || pedalHeld_ || pedal < 0 || pedal >= pedalCount_) {
        return;
    }
    pedalHeld_ = true;
    heldPedal_ = pedal;
    const KeyAssignment& keys = inputs_[static_cast<std::size_t>(pedal)];
    pressKeyDownAt_ = queueKeyDown(keys.press, at);
    repeatsLeft_ = 0;
    // A press with modifiers alone, or none at all, has no key to repeat.
    if (keys.repeat && usageOfKey(keys.press) != 0) {
        nextRepeatDue_ = pressKeyDownAt_ + kTypematicDelay;
        repeatsLeft_ = kMaxRepeatsPerHold;
    }
}

void EmulatedFootSwitch::releasePedal(Millis at) {
    if (!present_ || !pedalHeld_) {
        return;
    }
    // Stops 1 ms short, so a repeat due at the very moment of release is not sent.
    queueRepeatsUpTo(at - Millis{1});
    pedalHeld_ = false;
    repeatsLeft_ = 0;
    const KeyAssignment& keys = inputs_[static_cast<std::size_t>(heldPedal_)];
    // A pedal let go before its key went down still releases after it.
    Millis releaseAt = at;
    if (keys.press != 0) {
        // With a modifier, a press at 100 puts the key down one report interval later; a release
        // also at 100 is then moved to two intervals after 100.
        releaseAt = std::max(at, pressKeyDownAt_ + kReportInterval);
        queue(releaseAt, 0, 0);
    }
    queueKeyStroke(keys.release, releaseAt + kReportInterval);
}

std::vector<TypedReport> EmulatedFootSwitch::takeTypedReports(Millis upTo) {
    // Catching up comes first, since it may complete a reception and queue an answer already due.
    catchUpTo(upTo);
    queueRepeatsUpTo(upTo);
    const auto firstLater = std::find_if(typed_.begin(), typed_.end(),
                                         [upTo](const QueuedReport& queued) { return queued.report.due > upTo; });
    std::vector<TypedReport> due;
    for (auto it = typed_.begin(); it != firstLater; ++it) {
        due.push_back(std::move(it->report));
    }
    typed_.erase(typed_.begin(), firstLater);
    return due;
}

// The time to look again, worked out without advancing the device. It is the earliest moment
// something may happen, so a call at that time can still return no report.
std::optional<Millis> EmulatedFootSwitch::nextReportDue() const {
    std::optional<Millis> next;
    if (!typed_.empty()) {
        next = typed_.front().report.due;
    }
    const auto consider = [&next](Millis due) {
        if (!next || due < *next) {
            next = due;
        }
    };
    if (pedalHeld_ && repeatsLeft_ > 0) {
        consider(nextRepeatDue_);
    }
    // A lamp state the receiver has not taken yet may end a reception and so bring an answer.
    if (lastLamps_ && !lastLampsTaken_) {
        consider(takeTime());
    }
    if (const std::optional<Millis> startAt = startRecognitionTime()) {
        consider(*startAt);
    }
    if (foreignChangeDue_) {
        consider(foreignChangeDue_->first);
    }
    return next;
}

void EmulatedFootSwitch::queueRepeatsUpTo(Millis upTo) {
    while (pedalHeld_ && repeatsLeft_ > 0 && nextRepeatDue_ <= upTo) {
        const Keycode press = inputs_[static_cast<std::size_t>(heldPedal_)].press;
        queue(nextRepeatDue_, modifiersOfKey(press), usageOfKey(press));
        // Steps from the previous due time, so repeats stay evenly spaced even when many are
        // caught up at once.
        nextRepeatDue_ += kTypematicInterval;
        --repeatsLeft_;
    }
}

void EmulatedFootSwitch::queue(Millis due, std::uint8_t modifiers, std::uint8_t usage, bool isAnswer) {
    KeyReport bytes(kKeyReportSize, 0x00);
    bytes[0] = modifiers;
    bytes[2] = usage;
    // Inserts behind reports with the same due time, which keeps the queue sorted and equal times
    // in the order they were queued.
    const auto position = std::upper_bound(typed_.begin(), typed_.end(), due,
                                           [](Millis d, const QueuedReport& queued) { return d < queued.report.due; });
    typed_.insert(position, QueuedReport{TypedReport{due, std::move(bytes)}, isAnswer});
}

// Returns when the key itself goes down, which callers need to time the release. 0x0204 at 100
// queues modifiers 0x02 at 100, then usage 0x04 with them one interval later; keycode 0 queues
// nothing.
Millis EmulatedFootSwitch::queueKeyDown(Keycode keycode, Millis at, bool isAnswer) {
    // Like a keyboard: the modifier keys go down first, the key one report later with the modifiers still held.
    const std::uint8_t modifiers = modifiersOfKey(keycode);
    const std::uint8_t usage = usageOfKey(keycode);
    if (modifiers != 0) {
        queue(at, modifiers, 0, isAnswer);
        if (usage == 0) {
            return at;
        }
        at += kReportInterval;
    }
    if (usage != 0) {
        queue(at, modifiers, usage, isAnswer);
    }
    return at;
}

void EmulatedFootSwitch::queueKeyStroke(Keycode keycode, Millis at, Millis held, bool isAnswer) {
    // An unassigned key types nothing, not even an empty report.
    if (keycode == 0) {
        return;
    }
    const Millis keyDownAt = queueKeyDown(keycode, at, isAnswer);
    // At least 1 ms, so the key-up never shares its time with the key-down.
    queue(keyDownAt + std::max(held, Millis{1}), 0, 0, isAnswer);
}

} // namespace zelvo
