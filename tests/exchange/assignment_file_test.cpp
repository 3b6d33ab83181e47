/*
 * Tests saving key assignments to a JSON file, reading them back and refusing files that do not
 * fit. A test builds a KeyAssignment or an AssignmentDocument, writes it into the fixture's
 * scratch folder and compares what the reader returns: the problem, its detail, the format version
 * and the setups. For bad files it takes the text of a good one, changes one piece and writes that
 * raw, so the refusal can be traced to that piece. Other tests cover failed saves, file
 * permissions and the messages shown to the user.
 */
#include "assignment_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zelvo {

// googletest finds this by argument-dependent lookup, which would miss it inside the unnamed
// namespace below. The enum value is the index into names, so the list must keep the enum's order
// and grow with it; a value without a name would read past the end.
void PrintTo(AssignmentFileProblem problem, std::ostream* out) {
    static const char* const names[] = {"None", "Unreadable", "Damaged", "Foreign", "Newer", "Invalid"};
    *out << names[static_cast<int>(problem)];
}

namespace {

// The save puts the process id into the name of its temporary file, and the failed-save test needs
// the same number to block that name.
int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// The low byte is the key's usage and the high byte holds the modifier bits: 0x68 is 104, F13, and
// 0x03 is Control (0x01) plus Shift (0x02).
constexpr Keycode kCtrlShiftF13 = 0x0368;
constexpr Keycode kAltGrQ = 0x4014;

// A scratch folder of its own per test, removed afterwards.
class AssignmentFileTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test name and a clock reading together keep the folder apart from those of other
        // tests and of earlier runs that did not get to clean up.
        folder = std::filesystem::temp_directory_path() /
                 (std::string("zelvo-assignment-") + info->name() + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
    }
    // Runs after a failed ASSERT too, and takes along whatever else the test or the save put into
    // the folder.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Relies on u8string() returning a std::string, as it does in C++17; from C++20 on it returns
    // another type and this would not compile.
    std::string path(const std::string& name) const { return (folder / name).u8string(); }
    void writeRaw(const std::string& name, const std::string& content) const {
        // Binary mode keeps Windows from turning "\n" into "\r\n". The stream is a temporary that
        // closes at the end of the statement, so the content is on file before the next call reads
        // it.
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    // Gives an empty string for a missing file as well as for an empty one, so compare against
    // known content.
    std::string readRaw(const std::string& name) const {
        std::ostringstream content;
        content << std::ifstream(folder / name, std::ios::binary).rdbuf();
        return content.str();
    }

    std::filesystem::path folder;
};

TEST_F(AssignmentFileTest, WhatIsSavedIsReadBackWhole) {
    const KeyAssignment assignments[] = {
        {kCtrlShiftF13, kAltGrQ, true},
        {0, 0x0F4A, false},  // release only, every modifier ticked
        {0x0004, 0, false},
    };
    // The rounds share one file name, so from the second on this also saves over an existing file.
    for (const KeyAssignment& assignment : assignments) {
        std::string error;
        ASSERT_TRUE(writeAssignmentFile(path("saved.json"), assignment, error)) << error;
        const AssignmentFileRead read = readAssignmentFile(path("saved.json"));
        EXPECT_EQ(read.problem, AssignmentFileProblem::None) << read.detail;
        EXPECT_EQ(read.assignment, assignment);
        EXPECT_EQ(read.fileVersion, 1);  // one pedal for all: what older versions read
        // The file names no device, so asking for any serial falls back to the one setup that
        // applies to all of them.
        EXPECT_EQ(read.document.setupFor("4711"), DeviceSetup(assignment));
    }
}

// What a person opening the file sees, and what a script relies on: names that do not depend on the language.
TEST_F(AssignmentFileTest, TheFileNamesEachKeyByUsageModifiersAndLabel) {
    // The searched pieces include the blank after the colon, so a change in the writer's spacing
    // breaks this test too. Usages are written in decimal: 0x68 appears as 104, and a key of 0
    // appears as null.
    const std::string json = assignmentJson({kCtrlShiftF13, 0, true});
    EXPECT_NE(json.find("\"format\": \"zelvo-assignment\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"version\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"usage\": 104"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Control\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Shift\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"label\": \"Ctrl + Shift + F13\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"release\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"repeat\": true"), std::string::npos) << json;
}

struct BadFileCase {
    const char* why;
    std::string content;
    AssignmentFileProblem problem;
};

// The reader tells four refusals apart: text that does not parse is Damaged, JSON without this
// format's name is Foreign, a version above 2 is Newer, and a known version with unusable content
// is Invalid.
TEST_F(AssignmentFileTest, ABadFileIsRefusedWithItsReason) {
    const std::string good = assignmentJson({kCtrlShiftF13, 0, false});
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string changed = good;
        // Changes the first match. If the piece is not in the text, find returns npos and replace
        // throws, so a reworded writer fails the test instead of passing an unchanged good file.
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The usages 360 and -152 are 104 + 256 and 104 - 256. Cut down to a byte, both would turn
    // back into F13, so the range has to be checked before the value is narrowed.
    const BadFileCase cases[] = {
        {"cut off half way", good.substr(0, good.size() / 2), AssignmentFileProblem::Damaged},
        {"empty", "", AssignmentFileProblem::Damaged},
        {"not JSON at all", "press=F13\n", AssignmentFileProblem::Damaged},
        {"another program's JSON", R"({"name": "profile", "keys": [1, 2]})", AssignmentFileProblem::Foreign},
        {"a JSON list", "[1, 2, 3]", AssignmentFileProblem::Foreign},
        {"another format name", replaced("zelvo-assignment", "zelvo-macro"), AssignmentFileProblem::Foreign},
        {"a newer format", replaced("\"version\": 1", "\"version\": 3"), AssignmentFileProblem::Newer},
        {"version as text", replaced("\"version\": 1", "\"version\": \"1\""), AssignmentFileProblem::Invalid},
        {"version 0", replaced("\"version\": 1", "\"version\": 0"), AssignmentFileProblem::Invalid},
        {"Caps Lock, which no field takes", replaced("\"usage\": 104", "\"usage\": 57"),
         AssignmentFileProblem::Invalid},
        {"a keypad key outside the catalogue", replaced("\"usage\": 104", "\"usage\": 89"),
         AssignmentFileProblem::Invalid},
        {"usage beyond a byte", replaced("\"usage\": 104", "\"usage\": 360"), AssignmentFileProblem::Invalid},
        {"negative usage", replaced("\"usage\": 104", "\"usage\": -152"), AssignmentFileProblem::Invalid},
        {"unknown modifier", replaced("\"Control\"", "\"Hyper\""), AssignmentFileProblem::Invalid},
        {"repeat missing", replaced("\"repeat\": false", "\"other\": false"), AssignmentFileProblem::Invalid},
        {"press missing", replaced("\"press\"", "\"pressed\""), AssignmentFileProblem::Invalid},
        {"no key in either slot", assignmentJson({0, 0, true}), AssignmentFileProblem::Invalid},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.why);
        writeRaw("bad.json", c.content);
        const AssignmentFileRead read = readAssignmentFile(path("bad.json"));
        EXPECT_EQ(read.problem, c.problem) << read.detail;
        EXPECT_EQ(read.assignment, KeyAssignment{}) << "a refused file must give no assignment";
        EXPECT_FALSE(read.detail.empty());
    }
}

// Three different pedals, one with repeat and one with a release key. The press key of the third,
// 0x40, is written as usage 64, which a bad-file case below looks for.
const DeviceSetup kTranscription(3, {{0x3E, 0, false}, {0x3F, 0, true}, {0x40, 0x0241, false}});

TEST_F(AssignmentFileTest, VersionTwoCarriesPedalsAndSetupsPerDevice) {
    AssignmentDocument document;
    // The second pedal has a release key but no press key, which must survive the round trip as
    // well.
    document.forAll = DeviceSetup(2, {{0x3E, 0, false}, {0, 0x3F, true}});
    document.perDevice = {SerialSetup{"4711", "left desk", kTranscription},
                          SerialSetup{"815", "", DeviceSetup(KeyAssignment{kAltGrQ, 0, false})}};
    std::string error;
    ASSERT_TRUE(writeAssignmentFile(path("desk.json"), document, error)) << error;
    const AssignmentFileRead read = readAssignmentFile(path("desk.json"));
    ASSERT_EQ(read.problem, AssignmentFileProblem::None) << read.detail;
    EXPECT_EQ(read.fileVersion, 2);
    EXPECT_EQ(read.document, document);
    EXPECT_EQ(read.document.setupFor("4711"), kTranscription);
    EXPECT_EQ(read.document.setupFor("42"), document.forAll);  // a device the file does not name
    // The single assignment is still filled for a file with several pedals, here with the first
    // pedal's keys. The extra parentheses are needed because the macro would take the commas
    // inside the braces as argument separators.
    EXPECT_EQ(read.assignment, (KeyAssignment{0x3E, 0, false}));

    // Setups per device alone: a device the file does not name gets nothing.
    document.forAll.reset();
    ASSERT_TRUE(writeAssignmentFile(path("desk.json"), document, error)) << error;
    const AssignmentFileRead perDevice = readAssignmentFile(path("desk.json"));
    EXPECT_EQ(perDevice.document, document);
    EXPECT_EQ(perDevice.document.setupFor("42"), std::nullopt);

    // One pedal for every device is written as version 1, so older versions of the program still open it.
    AssignmentDocument single;
    single.forAll = DeviceSetup(KeyAssignment{kCtrlShiftF13, 0, true});
    // Comparing the whole text shows that a document with one pedal for all devices takes the same
    // form as a bare assignment, version number included.
    EXPECT_EQ(assignmentJson(single), assignmentJson(KeyAssignment{kCtrlShiftF13, 0, true}));
}

// Unlike the first bad-file test this one compares the exact detail, so the path to the faulty
// entry, such as devices[0].setup.pedals[2], is part of what must stay stable.
TEST_F(AssignmentFileTest, ABadVersionTwoFileIsRefusedWithItsReason) {
    AssignmentDocument document;
    document.forAll = kTranscription;
    document.perDevice = {SerialSetup{"4711", "left desk", kTranscription}};
    const std::string good = assignmentJson(document);
    // The first of each in the file, which lists "devices" before "setup".
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string changed = good;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // Lowering the count to 2 leaves three pedals in the list, which is one too many, while 4 is
    // refused as a count by itself. The cases with raw text are files that replacing one piece of
    // the good one would not give.
    const struct {
        const char* why;
        std::string content;
        const char* detail;
    } cases[] = {
        {"a pedal count no device has", replaced("\"pedalCount\": 3", "\"pedalCount\": 4"),
         "\"devices[0].setup.pedalCount\" is not 1, 2, 3 or 8"},
        {"more pedals than the count", replaced("\"pedalCount\": 3", "\"pedalCount\": 2"),
         "\"devices[0].setup.pedals\" is not a list of at most \"pedalCount\" pedals"},
        {"a pedal's key outside the catalogue", replaced("\"usage\": 64", "\"usage\": 89"),
         "\"devices[0].setup.pedals[2].press.usage\" is not a key a foot switch can be programmed with"},
        {"a device without serial", replaced("\"serial\": \"4711\"", "\"serial\": 4711"),
         "\"devices[0].serial\" is not a serial number"},
        {"neither setup", R"({"format": "zelvo-assignment", "version": 2, "setup": null, "devices": []})",
         "neither \"setup\" nor \"devices\" holds a setup"},
        {"a setup without any key",
         R"({"format": "zelvo-assignment", "version": 2, "setup": {"pedalCount": 2, "pedals": []}})",
         "\"setup\" holds no key"},
        {"one device twice",
         R"({"format": "zelvo-assignment", "version": 2, "devices": [)"
         R"({"serial": "7", "setup": {"pedalCount": 1, "pedals": [{"press": {"usage": 4}, "release": null, "repeat": false}]}},)"
         R"({"serial": "7", "setup": {"pedalCount": 1, "pedals": [{"press": {"usage": 5}, "release": null, "repeat": false}]}}]})",
         "\"devices[1].serial\" names a device a second time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        writeRaw("bad.json", c.content);
        const AssignmentFileRead read = readAssignmentFile(path("bad.json"));
        EXPECT_EQ(read.problem, AssignmentFileProblem::Invalid);
        EXPECT_EQ(read.detail, c.detail);
        // A refusal must not hand over the part that was read before the error, such as the first
        // of two devices with the same serial.
        EXPECT_EQ(read.document, AssignmentDocument{});
    }
}

TEST_F(AssignmentFileTest, MissingAndOversizedFilesAreRefusedWithoutReadingThem) {
    EXPECT_EQ(readAssignmentFile(path("absent.json")).problem, AssignmentFileProblem::Unreadable);
    // Blanks before a JSON value are legal, so the content alone would read well. The refusal as
    // Foreign therefore comes from the size, which is over 1,048,576 bytes.
    writeRaw("huge.json", std::string(1 << 20, ' ') + assignmentJson({kCtrlShiftF13, 0, false}));
    EXPECT_EQ(readAssignmentFile(path("huge.json")).problem, AssignmentFileProblem::Foreign);
}

TEST_F(AssignmentFileTest, AFailedSaveLeavesTheEarlierFileWhole) {
    std::string error;
    ASSERT_TRUE(writeAssignmentFile(path("kept.json"), {kAltGrQ, 0, false}, error)) << error;
    const std::string before = readRaw("kept.json");
    // A folder where this process's temporary file would go makes the write fail before the target is touched.
    std::filesystem::create_directory(folder / ("kept.json.partial-" + std::to_string(processId())));

    EXPECT_FALSE(writeAssignmentFile(path("kept.json"), {kCtrlShiftF13, 0, true}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readRaw("kept.json"), before);
    // Saving an assignment does not create missing folders; it reports failure.
    EXPECT_FALSE(writeAssignmentFile(path("no-such-folder/new.json"), {kAltGrQ, 0, false}, error));
}

#ifndef _WIN32
// Saving over a file keeps who may read it; a new file gets what the umask gives any new file.
TEST_F(AssignmentFileTest, ASaveKeepsTheFilesPermissions) {
    // Fixes the umask so that the expected mode does not depend on the shell that started the
    // tests: 0666 without the bits of 022 is 0644.
    const mode_t umaskBefore = ::umask(022);
    std::string error;
    ASSERT_TRUE(writeAssignmentFile(path("new.json"), {kAltGrQ, 0, false}, error)) << error;
    const auto permissions = [&](const char* name) {
        return std::filesystem::status(folder / name).permissions() & std::filesystem::perms::all;
    };
    EXPECT_EQ(permissions("new.json"), static_cast<std::filesystem::perms>(0644));
    // One mode is tighter and one wider than the 0644 a new file gets here, so neither comes out
    // right unless the save carries over the old file's mode. For 0664 that means setting the
    // group's write bit that the umask takes away.
    for (const auto kept : {std::filesystem::perms(0600), std::filesystem::perms(0664)}) {
        std::filesystem::permissions(folder / "new.json", kept);
        ASSERT_TRUE(writeAssignmentFile(path("new.json"), {kCtrlShiftF13, 0, true}, error)) << error;
        EXPECT_EQ(permissions("new.json"), kept);
    }
    ::umask(umaskBefore);
}
#endif

TEST_F(AssignmentFileTest, MessagesNameTheFileInTheChosenLanguage) {
    // Filled in by hand, since the message depends on these fields and needs no file. The version
    // shows up twice: once from fileVersion and once inside the detail, which is appended in
    // brackets.
    AssignmentFileRead newer;
    newer.problem = AssignmentFileProblem::Newer;
    newer.fileVersion = 3;
    newer.detail = "format version 3";
    EXPECT_EQ(assignmentProblemMessage(newer, "pedal.json", Language::English),
              "The file \"pedal.json\" was written by a newer version of this program (format 3). This version "
              "reads format 2.\n(format version 3)");
    AssignmentFileRead damaged;
    damaged.problem = AssignmentFileProblem::Damaged;
    damaged.detail = "cut off";
    EXPECT_EQ(assignmentProblemMessage(damaged, "pedal.json", Language::German),
              "Die Datei \"pedal.json\" ist beschädigt oder unvollständig.\n(cut off)");
}

} // namespace
} // namespace zelvo
