// Programming payload, check letter and clocked LED sequence.
// Expected values are the protocol's worked examples, computed by hand, unless a comment says otherwise.
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Keys = std::vector<Keycode>;

// Copies the characters without a terminating NUL, so "abc" gives 0x61, 0x62, 0x63. An extra zero
// byte would leave the check letter alone but add four symbols to the LED sequence.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ---- checksumByte ----------------------------------------------------------------------------------------

struct ChecksumCase {
    // Printed when the row fails, so that one loop over many rows still tells which expectation
    // broke and where its value comes from.
    const char* source;
    Bytes input;
    std::uint8_t expected;
};

// The letter comes from adding the bytes modulo 256, inverting the sum, keeping the low four bits
// and adding them to 'a'. For "abc" the sum 0x126 wraps to 0x26, the inverse is 0xD9, the low bits
// are 9, and 'a' + 9 is 'j'.
TEST(ChecksumByte, WorkedExamplesAndEdges) {
    const ChecksumCase cases[] = {
        {"worked example: \"abc\" sums to 0x26, NOT 0xD9 -> 9 -> 'j'", bytesOf("abc"), 'j'},
        {"worked example: empty list -> 'p'", {}, 'p'},
        {"derived: sum 0xFF -> NOT 0x00 -> 'a'", {0xFF}, 'a'},
        {"derived: sum 0x0F -> NOT 0xF0 -> 'a'", {0x0F}, 'a'},
        {"derived: sum wraps modulo 256 (0x80+0x80 = 0x00) -> 'p'", {0x80, 0x80}, 'p'},
        {"derived: sum 0x01 -> NOT 0xFE -> 14 -> 'o'", {0x01}, 'o'},
    };
    for (const ChecksumCase& c : cases) {
        EXPECT_EQ(checksumByte(c.input), c.expected) << c.source;
    }
}

TEST(ChecksumByte, AlwaysALetterFromAToP) {
    // A one-byte list has its own value as its sum, so these 256 inputs reach every possible sum.
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned value = 0; value < 256; ++value) {
        const std::uint8_t letter = checksumByte({static_cast<std::uint8_t>(value)});
        EXPECT_GE(letter, 0x61);
        EXPECT_LE(letter, 0x70);
    }
}

// Adding 16 touches just the upper half of the sum. The base bytes add up to 0x114, so 0x14
// inverts to 0xEB and gives 11, 'l'; with 16 more, 0x24 inverts to 0xDB and gives 11 again.
TEST(ChecksumByte, DependsOnlyOnLowFourBitsOfTheSum) {
    // edge case: adding 16 to any byte does not change the letter.
    const Bytes base = {0x12, 0x34, 0x56, 0x78};
    for (std::size_t i = 0; i < base.size(); ++i) {
        Bytes shifted = base;
        shifted[i] = static_cast<std::uint8_t>(shifted[i] + 16);
        EXPECT_EQ(checksumByte(shifted), checksumByte(base)) << "byte " << i;
    }
}

// ---- mergePressReleaseKeys ---------------------------------------------------------------------------------

struct MergeCase {
    const char* source;
    Keys press;
    Keys release;
    // Number of press/release pairs in the result, so out ends up with twice as many entries; 0
    // stands for four pairs, that is eight entries.
    std::uint64_t pairCount;
    // What out holds before the call, which shows whether old contents are replaced or left alone.
    Keys before;
    Keys expected;
};

// Pair i puts its press key at index 2i and its release key at 2i + 1, with 0 where a list is too
// short. Two empty lists are the exception: they leave out as it was, even with a pairCount of 3.
TEST(MergePressReleaseKeys, Cases) {
    const MergeCase cases[] = {
        {"worked example: pairCount 0 means 4 inputs", {0x0204, 0x0005}, {0x0006}, 0, {},
         {0x0204, 0x0006, 0x0005, 0, 0, 0, 0, 0}},
        {"interface: the programming run's call", {0x0105}, {0}, 1, {}, {0x0105, 0}},
        {"interface: both keys set", {0x0105}, {0x0028}, 1, {}, {0x0105, 0x0028}},
        {"edge case: both lists empty leave out unchanged", {}, {}, 3, {0x1111, 0x2222, 0x3333},
         {0x1111, 0x2222, 0x3333}},
        {"edge case: pairCount larger than the lists pads with zeros", {0x0004}, {0x0005}, 3, {},
         {0x0004, 0x0005, 0, 0, 0, 0}},
        {"failure handling: surplus entries beyond pairCount are ignored", {1, 2, 3}, {4, 5, 6}, 2, {},
         {1, 4, 2, 5}},
        {"algorithm step 3: previous contents of out are replaced", {0x0004}, {}, 1, {9, 9, 9, 9, 9},
         {0x0004, 0}},
        {"algorithm: only release keys given", {}, {0x0007}, 1, {}, {0, 0x0007}},
    };
    for (const MergeCase& c : cases) {
        // The merge works on its output argument in place, so it gets a copy and the table row
        // stays as written.
        Keys out = c.before;
        mergePressReleaseKeys(c.press, c.release, c.pairCount, out);
        EXPECT_EQ(out, c.expected) << c.source;
    }
}

// ---- buildZelvo48Payload -----------------------------------------------------------------------------------

TEST(BuildZelvo48Payload, WorkedExampleSerial123456) {
    // worked example, byte for byte.
    const Bytes expected = {0x00, 0x0A, 0x30, 0x30, 0x31, 0x45, 0x32, 0x34, 0x30, 0x42, 0x01, 0x05, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // 123456 is 0x1E240, padded to the seven digits "001E240". These stand as ASCII in bytes 2 to
    // 8, and byte 9 is their XOR, 0x42. The slot 0x0105 follows with its high byte first, and the
    // mask 1 lands in byte 26.
    const Bytes payload = buildZelvo48Payload(123456, 0x0A, 1, {0x0105, 0x0000});
    ASSERT_EQ(payload.size(), kZelvo48PayloadSize);
    EXPECT_EQ(payload, expected);
    // The payload bytes add up to 0x1BF; 0xBF inverts to 0x40, whose low four bits are 0, hence
    // 'a'. Subtracting 0x5D from 0x61 then leaves 4.
    EXPECT_EQ(checksumByte(payload), 'a');          // "checksumByte of this payload is a"
    EXPECT_EQ(checksumByte(payload) - 0x5D, 0x04);  // acknowledgement usage (Parts 3.1, 3.2)
}

// Two slots more than the payload can take: 0x0111 and 0x0112 must vanish without making it
// longer, while the sixteen before them keep their places on both sides of the repeat mask.
TEST(BuildZelvo48Payload, WorkedExampleEighteenSlots) {
    // worked example: 0x1ABCDEF5, repeat mask 0x83, slots 0x0101..0x0112 (18 of them).
    Keys keys;
    for (Keycode k = 0x0101; k <= 0x0112; ++k) {
        keys.push_back(k);
    }
    const Bytes payload = buildZelvo48Payload(0x1ABCDEF5, 0x0A, 0x83, keys);
    ASSERT_EQ(payload.size(), 43u);
    EXPECT_EQ(payload[0], 0x00);
    EXPECT_EQ(payload[1], 0x0A);
    EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 9), "ABCDEF5");  // bits 31-28 dropped
    EXPECT_EQ(payload[9], 0x32);
    // Slots 0 to 7 take two bytes each from byte 10, high byte first. Slot 7, 0x0108, sits in
    // bytes 24 and 25, right before the repeat mask.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(payload[10 + 2 * k], 0x01) << "slot " << k;
        EXPECT_EQ(payload[11 + 2 * k], 0x01 + k) << "slot " << k;
    }
    EXPECT_EQ(payload[26], 0x83);
    // The second block starts again at byte 27, hence the k - 8. Slot 15, 0x0110, fills bytes 41
    // and 42, the end of the payload.
    for (int k = 8; k < 16; ++k) {
        EXPECT_EQ(payload[27 + 2 * (k - 8)], 0x01) << "slot " << k;
        EXPECT_EQ(payload[28 + 2 * (k - 8)], 0x01 + k) << "slot " << k;  // 0x09 .. 0x10
    }
}

struct SerialDigitsCase {
    const char* source;
    std::uint32_t serial;
    const char* digits;
    // XOR of the seven ASCII characters, not of the serial's own bytes. Seven equal characters
    // leave one of them over, so "0000000" gives 0x30 and "FFFFFFF" gives 0x46.
    std::uint8_t xorByte;
};

TEST(BuildZelvo48Payload, SerialDigitsAndXor) {
    const SerialDigitsCase cases[] = {
        {"edge case: serial 0", 0, "0000000", 0x30},
        {"edge case: serial 0xFFFFFFFF", 0xFFFFFFFFu, "FFFFFFF", 0x46},
        {"worked example: 123456", 123456, "001E240", 0x42},
        {"worked example: 0x1ABCDEF5", 0x1ABCDEF5u, "ABCDEF5", 0x32},
        {"derived: 0x0FEDCBA9 uses upper-case hex digits", 0x0FEDCBA9u, "FEDCBA9",
         'F' ^ 'E' ^ 'D' ^ 'C' ^ 'B' ^ 'A' ^ '9'},
    };
    for (const SerialDigitsCase& c : cases) {
        const Bytes payload = buildZelvo48Payload(c.serial, 0x0A, 0, {});
        // This check is the one that pins upper case. In "FEDCBA9" six letters would each flip bit
        // 0x20 if written in lower case, and six flips cancel out, so the XOR byte would come out
        // the same.
        EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 9), c.digits) << c.source;
        EXPECT_EQ(payload[9], c.xorByte) << c.source;
    }
}

TEST(BuildZelvo48Payload, EmptySlotListLeavesKeyBytesZero) {
    // edge case.
    const Bytes payload = buildZelvo48Payload(0x1234567, 0x5C, 0x01, {});
    ASSERT_EQ(payload.size(), 43u);
    EXPECT_EQ(payload[0], 0x00);
    EXPECT_EQ(payload[1], 0x5C);
    EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 9), "1234567");
    EXPECT_EQ(payload[9], '1' ^ '2' ^ '3' ^ '4' ^ '5' ^ '6' ^ '7');
    EXPECT_EQ(payload[26], 0x01);
    for (int i = 10; i < 26; ++i) {
        EXPECT_EQ(payload[i], 0x00) << i;
    }
    for (int i = 27; i < 43; ++i) {
        EXPECT_EQ(payload[i], 0x00) << i;
    }
}

// Slots of 0xFFFF next to a mask of 0x00 make a write one byte too far visible at once, in byte 26
// or in the zeros behind it.
TEST(BuildZelvo48Payload, EightSlotsLeaveRepeatMaskAndSecondBlockAlone) {
    // edge case: exactly eight slots fill bytes 10-25 only.
    const Keys keys = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const Bytes payload = buildZelvo48Payload(0, 0x0A, 0x00, keys);
    for (int i = 10; i < 26; ++i) {
        EXPECT_EQ(payload[i], 0xFF) << i;
    }
    EXPECT_EQ(payload[26], 0x00);
    for (int i = 27; i < 43; ++i) {
        EXPECT_EQ(payload[i], 0x00) << i;
    }
}

TEST(BuildZelvo48Payload, NinthSlotLandsAfterTheRepeatMask) {
    // edge case: a ninth entry lands at bytes 27-28, not 26-27.
    Keys keys(8, 0);
    keys.push_back(0x4239);
    const Bytes payload = buildZelvo48Payload(0, 0x0A, 0x07, keys);
    EXPECT_EQ(payload[26], 0x07);
    EXPECT_EQ(payload[27], 0x42);
    EXPECT_EQ(payload[28], 0x39);
    EXPECT_EQ(payload[29], 0x00);
}

TEST(BuildZelvo48Payload, SlotsBeyondSixteenAreDropped) {
    // failure handling: more than 16 key slots are cut to 16; the size stays 43.
    const Keys keys(40, 0xABCD);
    const Bytes payload = buildZelvo48Payload(0, 0x0A, 0x11, keys);
    // Stops the test if the size is wrong, because the checks below index up to byte 42.
    ASSERT_EQ(payload.size(), 43u);
    EXPECT_EQ(payload[26], 0x11);
    EXPECT_EQ(payload[41], 0xAB);
    EXPECT_EQ(payload[42], 0xCD);
}

// ---- encodeClockedLedSequence ------------------------------------------------------------------------------

struct EncodeCase {
    const char* source;
    Bytes input;
    // Whether checksumByte of the input is encoded as one more byte after it, which adds four
    // symbols.
    bool appendChecksum;
    Bytes expected;
};

// Each byte is sent as four bit pairs, highest first, and bit 4 of the symbol is a clock that
// flips every time. 0xB4 is 10 11 01 00; after the start symbol 7 the clock runs 0, 1, 0, 1, which
// gives 2, 7, 1, 4, and 0 ends the sequence.
TEST(EncodeClockedLedSequence, WorkedExamplesAndEdges) {
    const EncodeCase cases[] = {
        {"worked example: [0xB4]", {0xB4}, false, {7, 2, 7, 1, 4, 0}},
        {"worked example: [0xB4, 0x00]", {0xB4, 0x00}, false, {7, 2, 7, 1, 4, 0, 4, 0, 4, 0}},
        {"worked example: \"abc\" with check letter 'j'", bytesOf("abc"), true,
         {7, 1, 6, 0, 5, 1, 6, 0, 6, 1, 6, 0, 7, 1, 6, 2, 6, 0}},
        {"edge case: empty list", {}, false, {7, 0}},
        {"edge case: empty list with check letter 'p'", {}, true, {7, 1, 7, 0, 4, 0}},
        {"derived: 0xFF -> pairs 11 11 11 11, clocks 0 1 0 1", {0xFF}, false, {7, 3, 7, 3, 7, 0}},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(encodeClockedLedSequence(c.input, c.appendChecksum), c.expected) << c.source;
    }
}

TEST(EncodeClockedLedSequence, PayloadOfWorkedExampleHas174Symbols) {
    // The 43-byte payload encodes to 4 * 43 + 2 = 174 symbols, beginning 7,0,4,0,4,0,4,2,6,0,7,0.
    const Bytes symbols = encodeClockedLedSequence(buildZelvo48Payload(123456, 0x0A, 1, {0x0105, 0}), false);
    ASSERT_EQ(symbols.size(), 174u);
    // The start symbol, then 0x00 as 0,4,0,4 and 0x0A as 0,4,2,6, then the first three symbols of
    // 0x30: 0,7,0.
    const Bytes head = {7, 0, 4, 0, 4, 0, 4, 2, 6, 0, 7, 0};
    EXPECT_EQ(Bytes(symbols.begin(), symbols.begin() + 12), head);
    EXPECT_EQ(symbols.front(), kLedStartSymbol);
    EXPECT_EQ(symbols.back(), kLedEndSymbol);
}

TEST(EncodeClockedLedSequence, LengthAndClockInvariants) {
    // Length 4n + 2 (n counting the check letter); every symbol toggles the clock bit (Scroll Lock);
    // every symbol is 0..7; the data bits decode back to the input.
    for (std::size_t n = 0; n < 50; ++n) {
        Bytes input;
        for (std::size_t i = 0; i < n; ++i) {
            // The step of 37 is odd, so the bytes do not repeat within 50 entries and a swapped or
            // doubled byte shows up. The cast wraps larger values: i = 7 gives 270, stored as 14.
            input.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        }
        for (const bool append : {false, true}) {
            const Bytes symbols = encodeClockedLedSequence(input, append);
            const std::size_t encoded = n + (append ? 1 : 0);
            // Must be fatal, since the decoding below reads up to index 4 * encoded and would run
            // past a shorter sequence.
            ASSERT_EQ(symbols.size(), 4 * encoded + 2) << n;
            for (std::size_t i = 0; i < symbols.size(); ++i) {
                EXPECT_LE(symbols[i], 7) << i;
                if (i > 0) {
                    EXPECT_NE(symbols[i] & 4, symbols[i - 1] & 4) << "clock does not toggle at " << i;
                }
            }
            Bytes decoded;
            for (std::size_t b = 0; b < encoded; ++b) {
                unsigned value = 0;
                for (std::size_t s = 0; s < 4; ++s) {
                    // Index 0 is the start symbol, so byte b begins at 1 + 4b. The mask drops the
                    // clock bit, and shifting left first puts the earliest pair in the highest
                    // bits.
                    value = (value << 2) | (symbols[1 + 4 * b + s] & 3u);
                }
                decoded.push_back(static_cast<std::uint8_t>(value));
            }
            Bytes expected = input;
            if (append) {
                expected.push_back(checksumByte(input));
            }
            EXPECT_EQ(decoded, expected) << n;
        }
    }
}

} // namespace
} // namespace zelvo
