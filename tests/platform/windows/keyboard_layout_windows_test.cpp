#include "fake_windows.h"
#include "keyboard_layout_windows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zelvo {
namespace {

using fake::FakeWindows;

// A layout answer: the virtual key MapVirtualKeyExW gives and what ToUnicodeEx writes and returns.
struct LayoutAnswer {
    const char* name;
    std::uint8_t usage;
    UINT virtualKey;
    std::wstring written;
    int result;
    std::string expected;
};

void answerWith(FakeWindows& world, const LayoutAnswer& answer) {
    world.scanCodeToVirtualKey = [answer](UINT) { return answer.virtualKey; };
    world.toUnicode = [answer](UINT, UINT, wchar_t* buffer, int size) {
        std::wmemcpy(buffer, answer.written.c_str(), std::min<std::size_t>(answer.written.size(), size));
        return answer.result;
    };
}

TEST(CharForUsageTest, TakesTheLastUnitTheLayoutWrites) {
    // Expected values: the last UTF-16 unit written (unit n-1 for a result n >= 1, unit 0 for a dead key),
    // as UTF-8; empty when the layout has no character.
    const LayoutAnswer answers[] = {
        {"US layout, Q position", 0x14, 'Q', L"q", 1, "q"},
        {"French AZERTY, Q position", 0x14, 'A', L"a", 1, "a"},
        {"German dead circumflex", 0x35, VK_OEM_5, L"^", -1, "^"},
        {"German sharp s", 0x2D, VK_OEM_4, L"\u00DF", 1, "\xC3\x9F"},
        {"two units, last one counts", 0x2E, VK_OEM_6, L"\u00B4e", 2, "e"},
        {"no character", 0x04, 'A', L"", 0, ""},
        {"no virtual key", 0x04, 0, L"a", 1, ""},
    };
    for (const LayoutAnswer& answer : answers) {
        SCOPED_TRACE(answer.name);
        FakeWindows world;
        answerWith(world, answer);
        EXPECT_EQ(charForUsage(answer.usage, world.calls()), answer.expected);
    }
}

TEST(CharForUsageTest, AsksTheThreadLayoutWithoutTouchingTheKeyboardState) {
    FakeWindows world;
    answerWith(world, {"", 0x14, 'Q', L"q", 1, "q"});
    charForUsage(0x14, world.calls());
    const std::vector<std::string> expected{
        "GetKeyboardLayout 0",
        "MapVirtualKeyExW 0x0010 mode 3 layout",  // scan code of the Q position, MAPVK_VSC_TO_VK_EX
        "ToUnicodeEx 0x0051 0x0010 size 8 flags 4 no keys held layout",
    };
    EXPECT_EQ(world.layoutCalls, expected);
}

TEST(CharForUsageTest, UsageWithoutScanCodeNeverAsksTheLayout) {
    FakeWindows world;
    EXPECT_EQ(charForUsage(0x32, world.calls()), "");  // non-US hash: no entry in the scan code table
    EXPECT_TRUE(world.layoutCalls.empty());
}

// Wine's layout cannot be switched; it always puts 'q' on the Q position.
TEST(CharForUsageTest, RealLayoutUnderWine) {
    EXPECT_EQ(charForUsage(0x14), "q");
    EXPECT_EQ(charForUsage(0x32), "");
}

} // namespace
} // namespace zelvo
