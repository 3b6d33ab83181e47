// What each device holds, remembered by serial: the file, its damage, and a process killed while saving it.
#include "device_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zelvo {
namespace {

const DeviceSetup kThreePedals(3, {{0x3E, 0, false}, {0x3F, 0, true}, {0x40, 0x0241, false}});
// Built from a single KeyAssignment, which makes it a setup with one pedal.
const DeviceSetup kOnePedal(KeyAssignment{0x0105, 0, false});

class DeviceMemoryTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 (std::string("zelvo-devices-") + info->name() + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
        // The subfolder is not created here on purpose of the tests that save first:
        // updateDeviceMemory has to make it itself. The path is kept as UTF-8 text because that is
        // what the functions under test take.
        file = (folder / "zelvo-configurator" / "devices.json").u8string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string readRaw(const std::filesystem::path& path) const {
        std::ostringstream content;
        content << std::ifstream(path, std::ios::binary).rdbuf();
        return content.str();
    }
    void writeRaw(const std::string& content) const {
        // Needed because a test may write its raw file before any save has created the subfolder.
        // u8path turns the UTF-8 text back into a path, which matters on Windows.
        std::filesystem::create_directories(std::filesystem::u8path(file).parent_path());
        std::ofstream(std::filesystem::u8path(file), std::ios::binary) << content;
    }
    // Reports the error text here and returns the result, because googletest's ASSERT macros work
    // just in functions returning void. Callers wrap the call in ASSERT_TRUE to stop their test.
    bool update(const std::function<void(DeviceMemory&)>& change, DeviceMemoryRead& read) const {
        std::string error;
        const bool ok = updateDeviceMemory(file, change, read, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // The files beside the memory whose name starts with `prefix`.
    std::vector<std::filesystem::path> filesStartingWith(const std::string& prefix) const {
        std::vector<std::filesystem::path> found;
        // Throws if the subfolder does not exist, so call it after something has been written
        // there.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(file).parent_path())) {
            // Searching backwards from position 0 can match at the very start and nowhere else,
            // which makes this a "starts with" test.
            if (entry.path().filename().u8string().rfind(prefix, 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    std::filesystem::path folder;
    std::string file;
};

// Three devices in three states: 4711 verified, 815 verified and then unconfirmed, and 42 with
// nothing but a name. at() creates the entry for a serial that is not there yet.
TEST_F(DeviceMemoryTest, WhatIsRememberedIsReadBackByTheNextProcess) {
    DeviceMemoryRead read;
    ASSERT_TRUE(update(
        [](DeviceMemory& memory) {
            memory.at("4711").name = "left desk";
            memory.at("4711").pedalCount = 3;
            memory.recordVerified("4711", kThreePedals, "2027-01-04T06:12:09Z");
            memory.recordVerified("815", kOnePedal, "2027-01-04T06:12:09Z");
            memory.recordUnconfirmed("815");
            // Letters outside ASCII and quotation marks have to come through the JSON escaping
            // unchanged.
            memory.at("42").name = "Fußschalter \"rechts\"";
        },
        read));
    EXPECT_EQ(read.problem, DeviceMemoryProblem::None);  // no file yet is no problem

    // Loads from the file into a new object, so nothing that the update left in memory can hide a
    // value that was not saved.
    const DeviceMemoryRead again = loadDeviceMemory(file);
    ASSERT_EQ(again.problem, DeviceMemoryProblem::None) << again.detail;
    ASSERT_EQ(again.memory.devices.size(), 3u);
    const RememberedDevice* left = again.memory.find("4711");
    // Fatal, because the lines below go through the pointer, and find returns null for a serial it
    // does not know.
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->name, "left desk");
    EXPECT_EQ(left->pedalCount, 3);
    EXPECT_TRUE(left->knowsItsKeys());
    EXPECT_EQ(left->lastVerified, kThreePedals);
    EXPECT_EQ(left->verifiedAt, "2027-01-04T06:12:09Z");
    // An unconfirmed run after a verified one: the keys are unknown, the last verified setup and its date stay.
    const RememberedDevice* unconfirmed = again.memory.find("815");
    ASSERT_NE(unconfirmed, nullptr);
    EXPECT_EQ(unconfirmed->held, HeldKeys::Unknown);
    EXPECT_EQ(unconfirmed->lastVerified, kOnePedal);
    // Recording a verified setup does not fill in the device's pedal count, even though that setup
    // has one pedal; the count stays 0 until it is set by itself.
    EXPECT_EQ(unconfirmed->pedalCount, 0);
    EXPECT_EQ(again.memory.find("42")->name, "Fußschalter \"rechts\"");
    // Giving a device a name says nothing about its keys, so the state stays at its starting
    // value.
    EXPECT_EQ(again.memory.find("42")->held, HeldKeys::NotProgrammedHere);
    EXPECT_EQ(again.memory.devices, loadDeviceMemory(file).memory.devices);
}

// Two programs remember at different times: the second reads what the first saved before it changes its part.
TEST_F(DeviceMemoryTest, AnUpdateKeepsWhatAnotherProgramSavedMeanwhile) {
    // The second update is not told about the first. It keeps 4711 because the change is applied
    // to the memory just read from the file and not to one the caller held.
    DeviceMemoryRead read;
    ASSERT_TRUE(update([](DeviceMemory& memory) { memory.at("4711").name = "left desk"; }, read));
    ASSERT_TRUE(update([](DeviceMemory& memory) { memory.recordVerified("815", kOnePedal, "2027-01-04T07:00:00Z"); },
                       read));
    const DeviceMemory memory = loadDeviceMemory(file).memory;
    ASSERT_NE(memory.find("4711"), nullptr);
    EXPECT_EQ(memory.find("4711")->name, "left desk");
    EXPECT_TRUE(memory.find("815")->knowsItsKeys());
}

struct DamageCase {
    const char* why;
    // The bytes written as the memory file. A std::string can carry the NUL bytes of one case,
    // which a C string would cut off at the first.
    std::string content;
};

// A damaged file is never dropped: it is kept aside whole, the user is told in their language, and the next save
// starts a fresh file.
TEST_F(DeviceMemoryTest, ADamagedFileIsKeptAsideAndReported) {
    DeviceMemory good;
    good.recordVerified("4711", kThreePedals, "2027-01-04T06:12:09Z");
    const std::string whole = deviceMemoryJson(good);
    const auto replaced = [&whole](const std::string& from, const std::string& to) {
        std::string changed = whole;
        // Throws if the piece is not in the text, so a case cannot pass by testing an unchanged
        // file.
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The cases reach from text that does not parse to well-formed JSON that contradicts itself,
    // such as a device marked verified without a setup. Another format's name counts as damage
    // here too, whereas the assignment reader has a separate answer for it.
    const DamageCase cases[] = {
        {"cut off", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"zeros where the text was, as after a crash of some file systems", std::string(200, '\0')},
        {"another program's file", R"({"format": "zelvo-assignment", "version": 1})"},
        {"an unknown state", replaced("\"verified\"", "\"maybe\"")},
        {"a pedal count no device has", replaced("\"pedalCount\": 3", "\"pedalCount\": 5")},
        {"verified without a setup", replaced("\"lastVerified\": {", "\"lastVerifiedOnce\": {")},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears away the previous round's files, so that exactly one kept-aside file can be
        // expected below.
        std::filesystem::remove_all(std::filesystem::u8path(file).parent_path());
        writeRaw(c.content);

        DeviceMemoryRead read;
        // The update succeeds although the old file was damaged: the problem is reported through
        // read, while the return value tells whether the new memory was saved.
        ASSERT_TRUE(update([](DeviceMemory& memory) { memory.at("815").name = "right"; }, read));

        EXPECT_EQ(read.problem, DeviceMemoryProblem::Damaged);
        EXPECT_FALSE(read.detail.empty());
        const std::vector<std::filesystem::path> aside = filesStartingWith("devices.json.damaged-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].u8string(), read.keptAs);
        // Compares byte for byte, so the kept file may be neither repaired nor shortened, not even
        // the empty one.
        EXPECT_EQ(readRaw(aside[0]), c.content);
        // The message names the file without its folder, while keptAs holds the whole path.
        const std::string name = aside[0].filename().u8string();
        EXPECT_EQ(deviceMemoryProblemMessage(read, "devices.json", Language::English),
                  "The file of remembered devices \"devices.json\" was damaged. It is kept beside it as \"" + name +
                      "\"; the devices' names, pedal counts and keys are remembered afresh from now on.\n(" +
                      read.detail + ")");
        // Checks the beginning alone, up to the kept file's name; a result of 0 means the message
        // starts with this text.
        EXPECT_EQ(deviceMemoryProblemMessage(read, "devices.json", Language::German).rfind(
                      "Die Datei der gemerkten Geräte \"devices.json\" war beschädigt. Sie liegt jetzt als \"" + name,
                      0),
                  0u);
        const DeviceMemoryRead fresh = loadDeviceMemory(file);
        EXPECT_EQ(fresh.problem, DeviceMemoryProblem::None);
        // One device and not two: nothing is taken over from the damaged file, even where parts of
        // it could still be read.
        ASSERT_EQ(fresh.memory.devices.size(), 1u);
        EXPECT_EQ(fresh.memory.devices[0].name, "right");
    }
}

TEST_F(DeviceMemoryTest, AFileOfANewerVersionOrOneThatCannotBeReadIsNotWrittenOver) {
    DeviceMemory memory;
    memory.at("4711").name = "left desk";
    std::string newer = deviceMemoryJson(memory);
    // 12 is the length of the piece being replaced, for "version": 1 as well as for "devices": [
    // below. Both must be counted again if that text changes.
    newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 4");
    // A later version may know more states; that entry is left out, the one this version knows is read.
    newer.replace(newer.find("\"devices\": ["), 12,
                  "\"devices\": [{\"serial\": \"9\", \"holds\": \"partly\", \"pedalCount\": 16},");
    writeRaw(newer);

    DeviceMemoryRead read;
    std::string error;
    // The change would add 815, so an update that went ahead would show up in the file. It returns
    // false here, yet read still delivers what could be understood.
    EXPECT_FALSE(updateDeviceMemory(file, [](DeviceMemory& m) { m.at("815"); }, read, error));
    EXPECT_EQ(read.problem, DeviceMemoryProblem::Newer);
    // One entry: the device in the unknown state is skipped, and the refused change has not
    // slipped into the result either.
    ASSERT_EQ(read.memory.devices.size(), 1u);
    EXPECT_EQ(read.memory.devices[0].name, "left desk");
    // The newer file must stay in place with its bytes untouched, including the entry this version
    // could not read. It is not moved aside, since it is not damaged.
    EXPECT_EQ(readRaw(std::filesystem::u8path(file)), newer);
    EXPECT_TRUE(filesStartingWith("devices.json.damaged-").empty());

    // A folder where the file should be cannot be read as one.
    std::filesystem::remove(std::filesystem::u8path(file));
    std::filesystem::create_directory(std::filesystem::u8path(file));
    EXPECT_FALSE(updateDeviceMemory(file, [](DeviceMemory& m) { m.at("815"); }, read, error));
    EXPECT_EQ(read.problem, DeviceMemoryProblem::Unreadable);
    // A file that cannot be read is no reason to start afresh: the save must not put a new one in
    // its place.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(file)));
}

#ifndef _WIN32

TEST_F(DeviceMemoryTest, TheFolderFollowsTheBaseDirectoryRules) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied before the first setenv, because the pointers from getenv may become invalid when the
    // environment changes. The pointers themselves serve later just to tell an unset variable from
    // an empty one.
    const std::string keptConfig = savedConfig ? savedConfig : "";
    const std::string keptHome = savedHome ? savedHome : "";
    setenv("HOME", "/home/ada", 1);
    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(deviceMemoryPath(), "/srv/config/zelvo-configurator/devices.json");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
    EXPECT_EQ(deviceMemoryPath(), "/home/ada/.config/zelvo-configurator/devices.json");
    unsetenv("XDG_CONFIG_HOME");
    // The argument replaces the file name and leaves the folder rules alone.
    EXPECT_EQ(deviceMemoryPath("simulated-devices.json"), "/home/ada/.config/zelvo-configurator/simulated-devices.json");
    unsetenv("HOME");
    // With neither variable there is no folder to choose, and the empty path tells the caller so.
    EXPECT_EQ(deviceMemoryPath(), "");
    // Puts the variables back for the tests that follow in the same process. The checks above are
    // EXPECT and not ASSERT, so a failure still gets here.
    savedHome ? setenv("HOME", keptHome.c_str(), 1) : unsetenv("HOME");
    savedConfig ? setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

// A process killed before any step of a save, the write cut in the middle included, leaves the old file or the
// new one, whole and readable; never a mix and never nothing.
TEST_F(DeviceMemoryTest, AProcessKilledAtAnyStepOfASaveLeavesAReadableFile) {
    DeviceMemoryRead read;
    ASSERT_TRUE(update([](DeviceMemory& memory) { memory.recordVerified("4711", kOnePedal, "2027-01-04T06:00:00Z"); },
                       read));
    // The killed process may leave its temporary file behind; it is no part of the memory.
    const std::string old = readRaw(std::filesystem::u8path(file));
    const std::vector<RememberedDevice> oldDevices = loadDeviceMemory(file).memory.devices;
    // Undoes the change completely, name included, so that the file can be compared with the old
    // bytes at the end of each round.
    const auto restore = [](DeviceMemory& memory) {
        memory.recordVerified("4711", kOnePedal, "2027-01-04T06:00:00Z");
        memory.at("4711").name.clear();
    };
    const auto change = [](DeviceMemory& memory) {
        memory.recordVerified("4711", kThreePedals, "2027-01-04T07:00:00Z");
        memory.at("4711").name = "left desk";
    };
    // Applies the change in memory without saving it, which gives the devices that a finished save
    // would have to show.
    DeviceMemory expectedNew = loadDeviceMemory(file).memory;
    change(expectedNew);

    for (ReplaceStep killedAt : {ReplaceStep::CreateTemporary, ReplaceStep::WriteFirstHalf,
                                 ReplaceStep::WriteSecondHalf, ReplaceStep::Flush, ReplaceStep::Rename,
                                 ReplaceStep::FlushFolder}) {
        SCOPED_TRACE(static_cast<int>(killedAt));
        // The save runs in a child process so that killing it leaves the test alive. The child
        // works on a copy of this process's memory, so what the parent sees of the save is what
        // reached the file system.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DeviceMemoryRead childRead;
            std::string error;
            // The callback is told of a step before it is carried out. SIGKILL cannot be caught,
            // so no destructor and no buffered write gets a chance to tidy up.
            updateDeviceMemory(file, change, childRead, error, [killedAt](ReplaceStep step) {
                if (step == killedAt) {
                    raise(SIGKILL);
                }
            });
            _exit(0);  // not reached when the step came
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Reaching _exit(0) counts as a normal exit, so this fails if the save no longer announces
        // the step.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save went past every step";

        const DeviceMemoryRead after = loadDeviceMemory(file);
        ASSERT_EQ(after.problem, DeviceMemoryProblem::None) << after.detail;
        // FlushFolder comes after the rename, so the new content is already in place when it is
        // announced. At the five steps before it the name still belongs to the old file; being
        // killed at Rename means before the rename.
        const bool renamed = killedAt == ReplaceStep::FlushFolder;
        EXPECT_EQ(after.memory.devices, renamed ? expectedNew.devices : oldDevices);
        if (!renamed) {
            EXPECT_EQ(readRaw(std::filesystem::u8path(file)), old);
        }
        // The next save goes through whatever the killed one left behind.
        ASSERT_TRUE(update(restore, read));
        // Equal bytes show that leftovers do not disturb a later save, and give the next round the
        // same starting point. This works because the date is passed in as text and not taken from
        // the clock.
        EXPECT_EQ(readRaw(std::filesystem::u8path(file)), old);
    }
}

#endif

} // namespace
} // namespace zelvo
