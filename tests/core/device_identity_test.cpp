// Serial formats and device classification.
// Expected values come from the documented algorithms, examples, worked examples and edge cases, as noted per row.
#include "device_identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// The evidence texts here are compared word for word, so a change to the wording in the classifier
// has to be made here too. This one opens the evidence of each row for the current product.
const std::string kPidLine = "pid 0x0041 with standard keyboard collection";
// Stands second for the current product, whatever the serial is. It does not contradict the
// contact maximum of 8 checked below, which is an upper limit and not a detected count.
const std::string kContactLine =
    "contact count is not detectable; the vendor manual has the user select it (1, 2, 3 or 8)";
const std::string kLegacyPidLine = "pid 0x0141 with standard keyboard collection";
// Expected only for release 5, directly after the release line. It is the reason why those rows
// leave the generation at 0.
const std::string kFirmware5Line =
    "firmware 5 is shared by generation 1 and generation 2; identification needs the pressed-plug programming mode";
// Expected only when release 5 comes with an empty serial. The older-product rows with release 0
// or 16 have no serial either, yet do not list this line.
const std::string kNoSerialNormalLine =
    "no USB serial string in normal mode (the generation 1 reference device also has none)";
// Needs a known release: the row with release -1 gets neither this line nor the one for firmware
// 5.
const std::string kOtherFirmwareLine = "firmware is not 5; the known programmable legacy layout is firmware 5";

// The text says "decimal", but what selects it is a hardware version of 13. It is therefore also
// expected for 0F945, 063813 and even 12a, whose format is Unknown.
std::string hv13Line(const std::string& serial) {
    return "serial '" + serial +
           "' is decimal, the vendor access library would report hardware version 13 and the vendor setup tool "
           "would treat it as zelvo type 0x48";
}

// Goes with hardware version 0, as for 0A1B2C3 and 063814. An empty serial has version -1 and gets
// "no USB serial string" instead.
std::string hv0Line(const std::string& serial) {
    return "serial '" + serial + "' is not decimal; the vendor access library would report hardware version 0";
}

// ---- serial string functions -----------------------------------------------------------------------------------

struct SerialStringCase {
    // Shown with each failure, because all rows run through the same few assertions.
    const char* source;
    std::string serial;
    SerialFormat format;
    std::int64_t serialNumber;  // any negative value: "no serial number"
    std::int32_t hardwareVersion;
};

// Asks three functions about the same string, and their answers need not agree. For "12a" the
// format is Unknown and there is no number, yet the hardware version is 13. Code that uses one of
// these results must not derive it from another.
TEST(SerialString, FormatNumberAndHardwareVersion) {
    // In these rows a serial that starts with anything but 0 gives hardware version 13, even with
    // a sign or a space. One that starts with 0 gives version 0, except 063813 and the spellings
    // of 0xF945. The two exceptions are linked: 0xF945 is 61440 + 2304 + 69 = 63813. The neighbour
    // 063814 is back at 0.
    const SerialStringCase cases[] = {
        {"example: 123456", "123456", SerialFormat::DecimalModern, 123456, 13},
        {"example: 0A1B2C3", "0A1B2C3", SerialFormat::Hex7Legacy, 0xA1B2C3, 0},
        {"example / edge case: 12a", "12a", SerialFormat::Unknown, -1, 13},
        {"example: empty", "", SerialFormat::Unknown, -1, -1},
        {"worked example: 4711", "4711", SerialFormat::DecimalModern, 4711, 13},
        {"worked example: 0F945", "0F945", SerialFormat::Hex7Legacy, 0xF945, 13},
        {"edge case: 063813", "063813", SerialFormat::Hex7Legacy, 0x63813, 13},
        {"edge case: 063814", "063814", SerialFormat::Hex7Legacy, 0x63814, 0},
        {"edge case: 0", "0", SerialFormat::Hex7Legacy, 0, 0},
        {"algorithm: lower-case hex 0f945 is also 0xF945", "0f945", SerialFormat::Hex7Legacy, 0xF945, 13},
        {"algorithm: 000F945 (leading zeros) is 0xF945", "000F945", SerialFormat::Hex7Legacy, 0xF945, 13},
        {"edge case: leading sign", "+123", SerialFormat::Unknown, -1, 13},
        {"edge case: leading minus", "-123", SerialFormat::Unknown, -1, 13},
        {"edge case: leading space", " 123", SerialFormat::Unknown, -1, 13},
        {"edge case: begins with 0x", "0x1F", SerialFormat::Unknown, -1, 0},
        {"algorithm: trailing space", "123 ", SerialFormat::Unknown, -1, 13},
        {"algorithm: 0 followed by a non-hex letter", "0G", SerialFormat::Unknown, -1, 0},
        {"algorithm: hex letters after a non-zero first digit", "1ABC", SerialFormat::Unknown, -1, 13},
        {"algorithm: length plays no part", "0123456789ABCDEF", SerialFormat::Hex7Legacy,
         0x0123456789ABCDEFLL, 0},
        {"algorithm: largest signed value", "9223372036854775807", SerialFormat::DecimalModern,
         9223372036854775807LL, 13},
        {"edge case: 20 digits, fits 64 bits unsigned but reads negative", "10000000000000000000",
         SerialFormat::DecimalModern, -1, 13},
        {"edge case: 20 digits overflowing 64 bits", "99999999999999999999", SerialFormat::DecimalModern, -1,
         13},
        {"algorithm: hex overflow", "0FFFFFFFFFFFFFFFFF", SerialFormat::Hex7Legacy, -1, 0},
    };
    for (const SerialStringCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(classifySerialFormat(c.serial), c.format);
        // Only the sign is compared, because negative results differ. 10000000000000000000 lies
        // between 2^63 and 2^64, so it wraps to a negative number other than -1, while real
        // overflow gives exactly -1.
        if (c.serialNumber < 0) {
            EXPECT_LT(dllSerialNumber(c.serial), 0);
        } else {
            EXPECT_EQ(dllSerialNumber(c.serial), c.serialNumber);
        }
        EXPECT_EQ(dllHardwareVersion(c.serial), c.hardwareVersion);
    }
    // The parse rule: "overflow yields the largest unsigned value, which reads as -1".
    EXPECT_EQ(dllSerialNumber("99999999999999999999"), -1);
    // Text that cannot be parsed gives the same -1 as an overflow, so the number alone does not
    // tell the two apart.
    EXPECT_EQ(dllSerialNumber("12a"), -1);
    EXPECT_EQ(dllSerialNumber(""), -1);
    // This one still fits into 64 unsigned bits. It reads as -1 because all its bits are set, not
    // because of an overflow.
    EXPECT_EQ(dllSerialNumber("18446744073709551615"), -1);  // 2^64 - 1
    EXPECT_EQ(dllSerialNumber("9223372036854775808"), INT64_MIN);  // 2^63 reads as negative
}

// Fixes the numbers behind the names. Reordering the enumerators, or inserting one before the
// last, changes a value and fails here.
TEST(SerialString, EnumValues) {
    EXPECT_EQ(static_cast<int>(SerialFormat::Unknown), 0);
    EXPECT_EQ(static_cast<int>(SerialFormat::Hex7Legacy), 1);
    EXPECT_EQ(static_cast<int>(SerialFormat::DecimalModern), 2);
}

// An object that no classifier has filled in must not allow programming, so each default is the
// cautious answer.
TEST(DeviceCapability, Defaults) {
    // data model.
    const DeviceCapability c;
    EXPECT_EQ(c.classification, "vendor_unknown");
    EXPECT_EQ(c.mode, "unknown");
    EXPECT_EQ(c.programmingMethod, "none");
    EXPECT_EQ(c.requirement, "none");
    EXPECT_EQ(c.userMessage, "");
    EXPECT_FALSE(c.programmingAllowed);
    EXPECT_FALSE(c.needsPressedReplug);
    EXPECT_EQ(c.generation, 0);
    EXPECT_EQ(c.legacyKind, 0);
    EXPECT_EQ(c.maxContacts, 0);
    // The unknown value here is -1 and not 0, because 0 is a release that can occur: the
    // classification table has a row for it, with a different result from the row for -1.
    EXPECT_EQ(c.releaseNumber, -1);
    EXPECT_EQ(c.hardwareVersion, -1);
    EXPECT_EQ(c.serialValue, -1);
    EXPECT_EQ(c.serialFormat, SerialFormat::Unknown);
    EXPECT_EQ(c.detail, "");
    EXPECT_TRUE(c.evidence.empty());
    EXPECT_FALSE(isProgrammable(c));
}

// ---- classification ---------------------------------------------------------------------------------------------

enum class Product { Current, Older };

// One device as seen from outside, followed by the result expected for it. Fields that depend only
// on the product are checked in the loop instead of being repeated in each row.
struct ClassifyCase {
    const char* source;
    Product product;
    // -1 means the release is not known, and then no "bcdDevice" line is expected in the evidence.
    std::int32_t releaseNumber;
    std::string serial;
    // expected
    std::string classification;
    std::string requirement;
    // Not the same as `programmable` below. An older device with release 5 is allowed to be
    // programmed, but only after it has been plugged in again while pressed, so it is true here
    // and false there.
    bool programmingAllowed;
    // 0 means not determined, as for release 5, which two generations share.
    std::int32_t generation;
    bool programmable;
    // Compared as a whole list, so the order and the number of lines count as well as their text.
    std::vector<std::string> evidence;
};

const std::string kModernOk = "Generation 3 erkannt: immer programmierbar (zelvo 0x48 LED-Verfahren).";
// Expected for each current-product row that is not programmable, whether its serial is empty or
// gives hardware version 0.
const std::string kModernBlocked =
    "PID 0x0041 im Keyboard-Modus, aber die Seriennummer entspricht nicht dem Generation-3-Muster. Schreiben wird "
    "blockiert.";
// For a release of -1 only. A known release gets one of the next two messages.
const std::string kLegacyUnknownRelease =
    "Aelteres USB-Keyboard erkannt. Zum sicheren Programmieren muss es gedrueckt neu eingesteckt und ueber seinen "
    "Legacy-Fingerprint identifiziert werden.";
const std::string kLegacyFirmware5 =
    "Aelteres USB-Keyboard mit Firmware 5 (Generation 1 oder 2). Zum Programmieren gedrueckt neu einstecken; die "
    "Generation wird erst im Programmiermodus anhand der Register bestimmt.";
// Covers each known release except 5, including 0.
const std::string kLegacyOther =
    "Aelteres USB-Keyboard mit unbekannter Firmware (voraussichtlich Generation 1, nicht programmierbar).";

// Runs each row through the classifier for its product and compares the complete result, including
// the fields that are merely passed on from the serial functions.
TEST(Classification, OutcomesWorkedExamplesAndEdgeCases) {
    // The release is written in lower-case hex with at least two digits: 5 becomes 0x05, 15
    // becomes 0x0f, 0xAB becomes 0xab, and 0x107 keeps its three digits.
    const ClassifyCase cases[] = {
        {"worked example 1: 0x0041, 0x107, 4711", Product::Current, 0x107, "4711", "modern_programmable",
         "none", true, 3, true, {kPidLine, kContactLine, "bcdDevice 0x107", hv13Line("4711")}},
        {"worked example 2: 0x0041, 0A1B2C3 (release unknown)", Product::Current, -1, "0A1B2C3",
         "modern_unverified_serial", "fingerprint_required", false, 0, false,
         {kPidLine, kContactLine, hv0Line("0A1B2C3")}},
        {"worked example 3: 0x0041, 0F945", Product::Current, -1, "0F945", "modern_programmable", "none", true,
         3, true, {kPidLine, kContactLine, hv13Line("0F945")}},
        {"worked example 4: 0x0141, release 5, no serial", Product::Older, 5, "",
         "legacy_normal_requires_identification", "replug_pressed_for_programming", true, 0, false,
         {kLegacyPidLine, "bcdDevice 0x05", kFirmware5Line, kNoSerialNormalLine}},
        {"edge case: 0x0041, 12a is programmable (and fails later)", Product::Current, 0x100, "12a",
         "modern_programmable", "none", true, 3, true, {kPidLine, kContactLine, "bcdDevice 0x100", hv13Line("12a")}},
        {"outcomes: 0x0041 without serial", Product::Current, 0x10, "", "modern_unverified_serial",
         "fingerprint_required", false, 0, false, {kPidLine, kContactLine, "bcdDevice 0x10", "no USB serial string"}},
        {"edge case: hex2(15) = 0x0f", Product::Current, 15, "063814", "modern_unverified_serial",
         "fingerprint_required", false, 0, false, {kPidLine, kContactLine, "bcdDevice 0x0f", hv0Line("063814")}},
        {"edge case: 063813 is hardware version 13", Product::Current, 0xAB, "063813", "modern_programmable",
         "none", true, 3, true, {kPidLine, kContactLine, "bcdDevice 0xab", hv13Line("063813")}},
        {"outcomes: 0x0141, release unknown", Product::Older, -1, "1234",
         "legacy_normal_requires_identification", "replug_pressed_for_programming", true, 0, false,
         {kLegacyPidLine}},
        {"outcomes: 0x0141, release 5 with serial", Product::Older, 5, "1234",
         "legacy_normal_requires_identification", "replug_pressed_for_programming", true, 0, false,
         {kLegacyPidLine, "bcdDevice 0x05", kFirmware5Line}},
        {"edge case: 0x0141, release 0", Product::Older, 0, "", "legacy_normal_requires_identification",
         "do_not_program", false, 1, false, {kLegacyPidLine, "bcdDevice 0x00", kOtherFirmwareLine}},
        {"outcomes: 0x0141, release 0x110", Product::Older, 0x110, "4711",
         "legacy_normal_requires_identification", "do_not_program", false, 1, false,
         {kLegacyPidLine, "bcdDevice 0x110", kOtherFirmwareLine}},
        {"edge case: hex2(16) = 0x10", Product::Older, 16, "", "legacy_normal_requires_identification",
         "do_not_program", false, 1, false, {kLegacyPidLine, "bcdDevice 0x10", kOtherFirmwareLine}},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The product decides which classifier is called. Neither function is given a product ID,
        // so the caller has to have made that choice already.
        const DeviceCapability cap = c.product == Product::Current ? classifyModernKeyboard(c.releaseNumber, c.serial)
                                                                   : classifyLegacyNormalKeyboard(c.releaseNumber,
                                                                                                  c.serial);
        EXPECT_EQ(cap.classification, c.classification);
        EXPECT_EQ(cap.requirement, c.requirement);
        EXPECT_EQ(cap.programmingAllowed, c.programmingAllowed);
        EXPECT_EQ(cap.generation, c.generation);
        EXPECT_EQ(isProgrammable(cap), c.programmable);
        EXPECT_EQ(cap.evidence, c.evidence);
        // Fields set from the inputs and the serial functions.
        EXPECT_EQ(cap.mode, "normal_keyboard");
        EXPECT_EQ(cap.releaseNumber, c.releaseNumber);
        // The expected values come from the serial functions themselves, so these lines show only
        // that the classifier passes their results on. Whether the results are right is tested
        // above with fixed values.
        EXPECT_EQ(cap.serialFormat, classifySerialFormat(c.serial));
        EXPECT_EQ(cap.hardwareVersion, dllHardwareVersion(c.serial));
        EXPECT_EQ(cap.serialValue, dllSerialNumber(c.serial));
        EXPECT_EQ(cap.detail, "");
        if (c.product == Product::Current) {
            EXPECT_EQ(cap.programmingMethod, "direct_led_clocked_zelvo48");
            EXPECT_EQ(cap.maxContacts, 8);
            EXPECT_EQ(cap.legacyKind, 0);
            EXPECT_FALSE(cap.needsPressedReplug);
            // With the current product, the serial alone decides between the two messages. The
            // release has no influence.
            EXPECT_EQ(cap.userMessage, c.programmable ? kModernOk : kModernBlocked);
        } else {
            EXPECT_EQ(cap.programmingMethod, "legacy_vendor_hid_after_pressed_replug");
            EXPECT_EQ(cap.maxContacts, 2);
            EXPECT_EQ(cap.legacyKind, 1);
            // True even in the rows that say "do_not_program", so this flag alone does not mean
            // that plugging the device in again would help. It has to be read together with the
            // requirement.
            EXPECT_TRUE(cap.needsPressedReplug);
            // The unknown release is tested first, so that a negative number does not end up as
            // "other firmware". Release 0 is known and does get that message.
            const std::string& message = c.releaseNumber < 0    ? kLegacyUnknownRelease
                                         : c.releaseNumber == 5 ? kLegacyFirmware5
                                                                : kLegacyOther;
            EXPECT_EQ(cap.userMessage, message);
        }
    }
}

// Uses literal numbers where the table above compares against the serial functions. If a
// classifier and those functions went wrong together, this test would still notice.
TEST(Classification, WorkedExampleFieldValues) {
    // worked examples: the serial-derived fields.
    const DeviceCapability a = classifyModernKeyboard(0x107, "4711");
    EXPECT_EQ(a.serialFormat, SerialFormat::DecimalModern);
    EXPECT_EQ(a.hardwareVersion, 13);
    EXPECT_EQ(a.serialValue, 4711);
    const DeviceCapability b = classifyModernKeyboard(-1, "0A1B2C3");
    EXPECT_EQ(b.serialFormat, SerialFormat::Hex7Legacy);
    EXPECT_EQ(b.hardwareVersion, 0);
    EXPECT_EQ(b.serialValue, 0xA1B2C3);
    const DeviceCapability c = classifyModernKeyboard(-1, "0F945");
    EXPECT_EQ(c.serialFormat, SerialFormat::Hex7Legacy);
    EXPECT_EQ(c.serialValue, 0xF945);
    EXPECT_EQ(c.hardwareVersion, 13);
}

// The five calls produce all five messages of the table above. Serial "1" gives the programmable
// one and "0", with hardware version 0, the blocked one. Releases -1, 5 and 7 give the three for
// older devices.
TEST(Classification, UserMessagesAreAscii) {
    // German written in ASCII with ae/oe/ue.
    for (const DeviceCapability& cap :
         {classifyModernKeyboard(1, "1"), classifyModernKeyboard(1, "0"), classifyLegacyNormalKeyboard(-1, ""),
          classifyLegacyNormalKeyboard(5, ""), classifyLegacyNormalKeyboard(7, "")}) {
        for (const char ch : cap.userMessage) {
            // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative
            // there and pass as less than 0x80. As an unsigned value it is 195 and fails.
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << cap.userMessage;
        }
        // An empty message has no characters to test, so it would get through the loop unnoticed.
        EXPECT_FALSE(cap.userMessage.empty());
    }
}

} // namespace
} // namespace zelvo
