// What the configurator's .exe carries for Windows and Explorer: the icon group the window loads as its
// icon bundle, and the version block shown in the file's properties.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

// The build path of the program; Wine shows the Unix root as drive Z:.
std::wstring executablePath() {
    std::wstring path = L"Z:";
    for (const char* c = ZELVO_CONFIGURATOR_EXE; *c != '\0'; ++c) {
        path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    }
    return path;
}

#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;  // 0 means 256
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class ExecutableResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "cannot open the program";
    }
    void TearDown() override {
        if (module != nullptr) FreeLibrary(module);
    }

    const std::wstring path = executablePath();
    HMODULE module = nullptr;
};

TEST_F(ExecutableResourcesTest, WindowIconGroupHoldsEverySizeIn32Bits) {
    HRSRC group = FindResourceW(module, L"wxICON_AAA", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    std::vector<int> sizes;
    for (WORD i = 0; i < header->count; ++i) {
        sizes.push_back(entries[i].width == 0 ? 256 : entries[i].width);
        EXPECT_EQ(entries[i].bitCount, 32) << "image " << i;
    }
    EXPECT_EQ(sizes, (std::vector<int>{256, 64, 48, 32, 24, 16}));
}

TEST_F(ExecutableResourcesTest, VersionBlocksInEnglishAndGermanCarryTheRelease) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // English first: Windows falls back to the first block for every language without one of its own.
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);  // UTF-16
    EXPECT_EQ(translation[2], 0x0407);
    EXPECT_EQ(translation[3], 1200);

    struct Field {
        const wchar_t* block;
        const wchar_t* name;
        const wchar_t* expected;
    };
    // Expected values: the release, and the product name the window shows in its title in that language.
    const Field fields[] = {
        {L"040904b0", L"FileVersion", L"2026.1.0"},
        {L"040904b0", L"ProductName", L"zelvo Configurator"},
        {L"040704b0", L"FileVersion", L"2026.1.0"},
        {L"040704b0", L"ProductName", L"zelvo Konfigurator"},
    };
    for (const Field& field : fields) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + field.block + L"\\" + field.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << std::string(query.begin(), query.end());
        EXPECT_EQ(std::wstring(value), field.expected);
    }
}

} // namespace
} // namespace zelvo
