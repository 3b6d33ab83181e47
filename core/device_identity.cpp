#include "device_identity.h"

#include <cstdlib>

namespace zelvo {

namespace {

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when `text` is non-empty and every character is a digit of the chosen kind.
bool allDigits(const std::string& text, bool hex) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (hex ? !isHexDigit(c) : !isDecimalDigit(c)) {
            return false;
        }
    }
    return true;
}

// "0x" and the lowercase hexadecimal digits; one leading zero for values up to 15.
std::string hex2(std::int32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string digits;
    auto rest = static_cast<std::uint32_t>(value < 0 ? 0 : value);
    // Runs at least once, so that zero still produces a digit.
    do {
        // The lowest four bits come out first, so each digit is put in front of those already
        // there.
        digits.insert(digits.begin(), kDigits[rest & 0xFu]);
        rest >>= 4;
    } while (rest != 0);
    if (value <= 15) {
        digits.insert(digits.begin(), '0');
    }
    return "0x" + digits;
}

// The two serial values for which dllHardwareVersion reports 13 despite a leading 0.
constexpr std::int64_t kHardwareVersionSerialA = 0xF945;
constexpr std::int64_t kHardwareVersionSerialB = 0x63813;

// What both classifiers of a keyboard collection read the same way: the release number and the serial.
DeviceCapability normalKeyboard(std::int32_t releaseNumber, const std::string& serial) {
    DeviceCapability c;
    c.mode = "normal_keyboard";
    c.releaseNumber = releaseNumber;
    c.serialFormat = classifySerialFormat(serial);
    c.hardwareVersion = dllHardwareVersion(serial);
    c.serialValue = dllSerialNumber(serial);
    return c;
}

} // namespace

// "0815" is Hex7Legacy, "4711" is DecimalModern, and "47A1" is Unknown because a letter is only
// allowed after a leading 0. The length is not checked.
SerialFormat classifySerialFormat(const std::string& serial) {
    if (serial.empty()) {
        return SerialFormat::Unknown;
    }
    if (serial[0] == '0') {
        return allDigits(serial, true) ? SerialFormat::Hex7Legacy : SerialFormat::Unknown;
    }
    return allDigits(serial, false) ? SerialFormat::DecimalModern : SerialFormat::Unknown;
}

// The base follows the same first-character rule as the format: "0815" is read as hexadecimal and
// gives 2069, "4711" gives 4711. Empty text or a wrong digit gives -1.
std::int64_t dllSerialNumber(const std::string& serial) {
    if (serial.empty()) {
        return -1;
    }
    const bool hex = serial[0] == '0';
    // strtoull would skip leading blanks and accept a sign, so the characters are checked before
    // it sees them.
    if (!allDigits(serial, hex)) {
        return -1;
    }
    // Every character is a digit of the base, so the parse consumes the whole string; an overflow gives
    // ULLONG_MAX, which reads as -1 below.
    char* end = nullptr;
    const unsigned long long value = std::strtoull(serial.c_str(), &end, hex ? 16 : 10);
    if (end == nullptr || *end != '\0') {
        return -1;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
}

std::int32_t dllHardwareVersion(const std::string& serial) {
    if (serial.empty()) {
        return -1;
    }
    if (serial[0] != '0') {
        return 13;
    }
    // "0F945" reads as 0xF945 and gives 13, while "0815" gives 0. A malformed serial comes back as
    // -1, matches neither constant and gives 0 as well.
    const std::int64_t value = dllSerialNumber(serial);
    return (value == kHardwareVersionSerialA || value == kHardwareVersionSerialB) ? 13 : 0;
}

// Only the hardware version derived from the serial decides here; the release number is merely
// recorded as evidence.
DeviceCapability classifyModernKeyboard(std::int32_t releaseNumber, const std::string& serial) {
    DeviceCapability c = normalKeyboard(releaseNumber, serial);
    // The upper limit of the choices, since the real contact count cannot be read from the device.
    c.maxContacts = 8;
    c.legacyKind = 0;
    c.evidence.push_back("pid 0x0041 with standard keyboard collection");
    c.evidence.push_back("contact count is not detectable; the vendor manual has the user select it (1, 2, 3 or 8)");
    // A negative release number means it is not known, so no evidence is written for it.
    if (releaseNumber >= 0) {
        c.evidence.push_back("bcdDevice " + hex2(releaseNumber));
    }
    if (c.hardwareVersion == 13) {
        c.classification = "modern_programmable";
        c.generation = 3;
        c.programmingMethod = "direct_led_clocked_zelvo48";
        c.programmingAllowed = true;
        c.evidence.push_back("serial '" + serial +
                             "' is decimal, the vendor access library would report hardware version 13 and the "
                             "vendor setup tool would treat it as zelvo type 0x48");
        c.userMessage = "Generation 3 erkannt: immer programmierbar (zelvo 0x48 LED-Verfahren).";
    } else {
        c.classification = "modern_unverified_serial";
        // The method is filled in although writing is blocked, so callers must go by
        // programmingAllowed and not by the presence of a method.
        c.programmingMethod = "direct_led_clocked_zelvo48";
        c.programmingAllowed = false;
        c.requirement = "fingerprint_required";
        if (!serial.empty()) {
            c.evidence.push_back("serial '" + serial +
                                 "' is not decimal; the vendor access library would report hardware version 0");
        } else {
            c.evidence.push_back("no USB serial string");
        }
        c.userMessage = "PID 0x0041 im Keyboard-Modus, aber die Seriennummer entspricht nicht dem "
                        "Generation-3-Muster. Schreiben wird blockiert.";
    }
    return c;
}

// The release number alone separates the three outcomes: unknown and 5 may be programmed after a
// pressed replug, any other value may not. The serial only adds evidence.
DeviceCapability classifyLegacyNormalKeyboard(std::int32_t releaseNumber, const std::string& serial) {
    DeviceCapability c = normalKeyboard(releaseNumber, serial);
    c.classification = "legacy_normal_requires_identification";
    c.programmingMethod = "legacy_vendor_hid_after_pressed_replug";
    // Set before the cases split, so it stays true even for firmware that must not be programmed;
    // the requirement is what changes there.
    c.needsPressedReplug = true;
    c.requirement = "replug_pressed_for_programming";
    c.maxContacts = 2;
    c.legacyKind = 1;
    c.evidence.push_back("pid 0x0141 with standard keyboard collection");
    // Returns before the release number is written as evidence, because hex2 would show a negative
    // value as "0x00". The generation is left unset.
    if (releaseNumber < 0) {
        c.programmingAllowed = true;
        c.userMessage = "Aelteres USB-Keyboard erkannt. Zum sicheren Programmieren muss es gedrueckt neu "
                        "eingesteckt und ueber seinen Legacy-Fingerprint identifiziert werden.";
        return c;
    }
    c.evidence.push_back("bcdDevice " + hex2(releaseNumber));
    if (releaseNumber == 5) {
        // Zero stands for undecided: generations 1 and 2 share this firmware and are told apart
        // only in programming mode.
        c.generation = 0;
        c.programmingAllowed = true;
        c.evidence.push_back("firmware 5 is shared by generation 1 and generation 2; identification needs the "
                             "pressed-plug programming mode");
        if (serial.empty()) {
            c.evidence.push_back(
                "no USB serial string in normal mode (the generation 1 reference device also has none)");
        }
        c.userMessage = "Aelteres USB-Keyboard mit Firmware 5 (Generation 1 oder 2). Zum Programmieren gedrueckt "
                        "neu einstecken; die Generation wird erst im Programmiermodus anhand der Register bestimmt.";
    } else {
        c.generation = 1;
        c.programmingAllowed = false;
        // Replaces the replug requirement set above, so the user is not asked to replug a device
        // that will be refused anyway.
        c.requirement = "do_not_program";
        c.evidence.push_back("firmware is not 5; the known programmable legacy layout is firmware 5");
        c.userMessage = "Aelteres USB-Keyboard mit unbekannter Firmware (voraussichtlich Generation 1, nicht "
                        "programmierbar).";
    }
    return c;
}

bool isKeyboardCollection(const HidDeviceInfo& info) {
    return info.usagePage == kUsagePageGenericDesktop && info.usage == kUsageKeyboard;
}

DeviceCapability classifyDevice(const HidDeviceInfo& info) {
    return info.productId == kProductCurrent ? classifyModernKeyboard(info.releaseNumber, info.serialNumber)
                                             : classifyLegacyNormalKeyboard(info.releaseNumber, info.serialNumber);
}

} // namespace zelvo
