// The backend as a window or a command line uses it: pedal keys delivered from the backend's own reader thread,
// listening per node that picks up nodes appearing later, listening that ends when it is stopped, and what
// happens without access to the nodes.
#include "fake_system.h"
#include "hid_backend_linux.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvo {

void PrintTo(const HidDeviceInfo& info, std::ostream* os);

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; the waits end as soon as the expected reports are in.
constexpr auto kPatience = std::chrono::seconds(5);

input_event scanEvent(std::int32_t usageCode) {
    input_event event{};
    event.type = EV_MSC;
    event.code = MSC_SCAN;
    event.value = usageCode;
    return event;
}

// Shift and A as a pedal types them, with the scan events and syncs a real keyboard node carries.
std::vector<input_event> shiftA() {
    return {scanEvent(0x700E1), keyEvent(KEY_LEFTSHIFT, 1), syncEvent(), scanEvent(0x70004), keyEvent(KEY_A, 1),
            syncEvent(),        scanEvent(0x70004),         keyEvent(KEY_A, 0), syncEvent(),    scanEvent(0x700E1),
            keyEvent(KEY_LEFTSHIFT, 0), syncEvent()};
}

std::vector<input_event> press(std::uint16_t code) { return {keyEvent(code, 1), syncEvent(), keyEvent(code, 0), syncEvent()}; }

struct Received {
    HidDeviceInfo device;
    KeyReport report;
};

// Collects reports from whichever thread delivers them.
class Inbox {
public:
    DeviceReportCallback recorder() {
        return [this](const HidDeviceInfo& device, const KeyReport& report) {
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({device, report});
            arrived_.notify_all();
        };
    }
    // Waits until `count` reports are in, or the patience ran out; returns what is in.
    std::vector<Received> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, kPatience, [&] { return received_.size() >= count; });
        return received_;
    }
    std::vector<Received> now() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Received> received_;
};

// Two foot switches and a keyboard of another vendor, each with its event node.
class KeyListening : public ::testing::Test {
protected:
    KeyListening() {
        FakeInterface first;
        first.serial = "2000001";
        firstNode = system.addInputDevice(system.addInterface(first), 6, 4, true);
        FakeInterface second;
        second.usbDevice = "1-3";
        second.instance = 2;
        second.serial = "2000002";
        secondNode = system.addInputDevice(system.addInterface(second), 8, 5, true);
        FakeInterface otherVendor;
        otherVendor.usbDevice = "1-4";
        otherVendor.instance = 3;
        otherVendor.vendor = 0x046D;
        otherVendorNode = system.addInputDevice(system.addInterface(otherVendor), 9, 6, true);

        const auto devices = backend.listDevices();
        EXPECT_EQ(devices.size(), 2u);
        if (devices.size() == 2) {
            firstPedal = devices[0];
            secondPedal = devices[1];
        }
    }

    // A pedal listed before udev made its event node; the test adds the node when it wants.
    HidDeviceInfo listPedalWithoutEventNode() {
        FakeInterface late;
        late.usbDevice = "1-5";
        late.instance = 4;
        late.serial = "2000004";
        const std::string hidDirectory = system.addInterface(late);
        for (const HidDeviceInfo& device : backend.listDevices()) {
            if (device.path == hidDirectory) {
                return device;
            }
        }
        return {};
    }

    FakeSystem system;
    std::shared_ptr<FakeQueries> queries = std::make_shared<FakeQueries>();
    LinuxHidBackend backend{system.sysRoot(), system.devRoot(), queries};
    std::string firstNode, secondNode, otherVendorNode;
    HidDeviceInfo firstPedal, secondPedal;
    Inbox inbox;
    std::string error = "stale text";
};

TEST_F(KeyListening, ShiftAOnTheListenedPedalGivesExactlyOneReport) {
    appendEvents(firstNode, shiftA());
    appendEvents(secondNode, press(KEY_B));
    appendEvents(otherVendorNode, press(KEY_C));

    ASSERT_TRUE(backend.startListening({firstPedal}, inbox.recorder(), error));
    EXPECT_EQ(error, "");

    inbox.waitFor(1);
    // Whatever else the events above caused would come before a key typed after them.
    appendEvents(firstNode, press(KEY_Z));
    const auto received = inbox.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].device, firstPedal);
    EXPECT_EQ(received[0].report, (KeyReport{0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(received[1].report[2], 0x1D) << "a report came between Shift+A and Z";
}

// The reader thread stamps each report with the backend's clock as it reads it: the run judges a key by that
// moment, not by when a front end gets round to it.
TEST_F(KeyListening, EachReportCarriesTheMomentTheReaderReadIt) {
    VirtualClock clock;
    LinuxHidBackend stamping{system.sysRoot(), system.devRoot(), queries, clock};
    ASSERT_TRUE(stamping.startListening({firstPedal}, inbox.recorder(), error));
    const RunTime first = clock.now();
    appendEvents(firstNode, press(KEY_A));
    ASSERT_EQ(inbox.waitFor(1).size(), 1u);
    clock.advance(std::chrono::milliseconds(5000));
    appendEvents(firstNode, press(KEY_B));
    const auto received = inbox.waitFor(2);
    stamping.stopListening();

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].report.arrivedAt, first);
    EXPECT_EQ(received[1].report.arrivedAt, first + std::chrono::milliseconds(5000));
}

TEST_F(KeyListening, EachPressComesFromItsDeviceWithThatDevicesModifiers) {
    ASSERT_TRUE(backend.startListening({firstPedal, secondPedal}, inbox.recorder(), error));
    appendEvents(firstNode, {keyEvent(KEY_RIGHTCTRL, 1), syncEvent()});
    appendEvents(secondNode, press(KEY_F13));
    inbox.waitFor(1);
    appendEvents(firstNode, press(KEY_ENTER));
    const auto received = inbox.waitFor(2);

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].device, secondPedal);
    EXPECT_EQ(received[0].report, (KeyReport{0x00, 0, 0x68, 0, 0, 0, 0, 0})) << "Control is held on the other pedal";
    EXPECT_EQ(received[1].device, firstPedal);
    EXPECT_EQ(received[1].report, (KeyReport{0x10, 0, 0x28, 0, 0, 0, 0, 0}));
}

TEST_F(KeyListening, AfterDroppedEventsTheHeldModifiersAreAskedFromTheNode) {
    // Shift was pressed, then the kernel's buffer overflowed: the release of Shift may be among what was lost.
    input_event dropped = syncEvent();
    dropped.code = SYN_DROPPED;
    const std::vector<input_event> overflow = {keyEvent(KEY_LEFTSHIFT, 1), syncEvent(), dropped, keyEvent(KEY_X, 1),
                                               syncEvent()};
    const struct {
        const char* what;
        std::optional<std::uint8_t> heldNow;
        std::uint8_t expectedModifiers;
    } cases[] = {
        {"Shift was released meanwhile", 0x00, 0x00},
        {"left Control is held now instead", 0x01, 0x01},
        {"the node cannot say: nothing counts as held", std::nullopt, 0x00},
    };
    for (const auto& c : cases) {
        Inbox caseInbox;
        queries->modifiers = c.heldNow;
        ASSERT_TRUE(backend.startListening({firstPedal}, caseInbox.recorder(), error));
        appendEvents(firstNode, overflow);
        appendEvents(firstNode, press(KEY_A));
        // The X inside the dropped stretch would come first: the first report is the A after it.
        const auto received = caseInbox.waitFor(1);
        ASSERT_FALSE(received.empty()) << c.what;
        EXPECT_EQ(received[0].report, (KeyReport{c.expectedModifiers, 0, 0x04, 0, 0, 0, 0, 0})) << c.what;
        backend.stopListening();
    }
}

TEST_F(KeyListening, NoReportAfterStopListening) {
    ASSERT_TRUE(backend.startListening({firstPedal}, inbox.recorder(), error));
    backend.stopListening();
    backend.stopListening();
    appendEvents(firstNode, press(KEY_A));
    // Once a later listening has read the key, the stopped one had its chance to misbehave.
    Inbox later;
    ASSERT_TRUE(backend.startListening({firstPedal}, later.recorder(), error));
    ASSERT_EQ(later.waitFor(1).size(), 1u);
    EXPECT_TRUE(inbox.now().empty());
}

TEST_F(KeyListening, StopWaitsForARunningCallbackToEnd) {
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(backend.startListening(
        {firstPedal},
        [&](const HidDeviceInfo&, const KeyReport&) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            finished = true;
        },
        error));
    appendEvents(firstNode, press(KEY_A));
    const auto deadline = Clock::now() + kPatience;
    while (!inside && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(inside);
    backend.stopListening();
    EXPECT_TRUE(finished) << "stopListening returned while the callback still ran";
}

TEST_F(KeyListening, StartingAgainReplacesDevicesAndCallback) {
    Inbox firstInbox;
    ASSERT_TRUE(backend.startListening({firstPedal}, firstInbox.recorder(), error));
    ASSERT_TRUE(backend.startListening({secondPedal}, inbox.recorder(), error));
    appendEvents(firstNode, press(KEY_A));
    appendEvents(secondNode, press(KEY_B));
    const auto received = inbox.waitFor(1);
    ASSERT_EQ(received.size(), 1u);
    // A listening of the first pedal reads its key: the replaced callback never got it.
    Inbox third;
    ASSERT_TRUE(backend.startListening({firstPedal}, third.recorder(), error));
    ASSERT_EQ(third.waitFor(1).size(), 1u);

    EXPECT_TRUE(firstInbox.now().empty());
    ASSERT_EQ(inbox.now().size(), 1u);
    EXPECT_EQ(received[0].device, secondPedal);
    EXPECT_EQ(received[0].report[2], 0x05);
}

// Exclusive access on virtual time: the wait for a held key is exact and costs no real time.
class ExclusiveAccess : public KeyListening {
protected:
    // Whether `fd` was grabbed and not let go since, after the requests so far.
    bool heldNow(int fd) const {
        bool held = false;
        for (const FakeQueries::GrabRequest& request : queries->grabs) {
            if (request.fd == fd && !request.refused) {
                held = request.exclusive;
            }
        }
        return held;
    }
    std::vector<int> grabbedFds() const {
        std::vector<int> fds;
        for (const FakeQueries::GrabRequest& request : queries->grabs) {
            if (request.exclusive && heldNow(request.fd) &&
                std::find(fds.begin(), fds.end(), request.fd) == fds.end()) {
                fds.push_back(request.fd);
            }
        }
        return fds;
    }
    bool anyGrabWhileAKeyWasDown() const {
        return std::any_of(queries->grabs.begin(), queries->grabs.end(), [](const FakeQueries::GrabRequest& r) {
            return r.exclusive && r.keyHeldThen != false;
        });
    }

    VirtualClock clock;
};

TEST_F(ExclusiveAccess, EveryListenedNodeIsHeldUntilListeningEndsWhicheverWayItEnds) {
    using Ending = void (*)(std::unique_ptr<LinuxHidBackend>& backend, const HidDeviceInfo& other);
    const struct {
        const char* what;
        Ending end;
    } cases[] = {
        {"stopListening", [](std::unique_ptr<LinuxHidBackend>& b, const HidDeviceInfo&) { b->stopListening(); }},
        {"listening to something else",
         [](std::unique_ptr<LinuxHidBackend>& b, const HidDeviceInfo& other) {
             std::string error;
             b->startListening({other}, [](const HidDeviceInfo&, const KeyReport&) {}, error);
         }},
        {"the backend is destroyed", [](std::unique_ptr<LinuxHidBackend>& b, const HidDeviceInfo&) { b.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queries->grabs.clear();
        auto grabbing = std::make_unique<LinuxHidBackend>(system.sysRoot(), system.devRoot(), queries, clock);
        ASSERT_TRUE(grabbing->startListening({firstPedal, secondPedal}, inbox.recorder(), error));
        ASSERT_TRUE(grabbing->takeExclusiveAccess(error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(grabbedFds().size(), 2u) << "one event node per pedal";
        EXPECT_TRUE(grabbing->takeExclusiveAccess(error)) << "asked twice while held: " << error;

        c.end(grabbing, secondPedal);
        EXPECT_EQ(grabbedFds(), std::vector<int>{});
        EXPECT_FALSE(anyGrabWhileAKeyWasDown());
    }
}

TEST_F(ExclusiveAccess, AHeldPedalIsWaitedForAndNeverGrabbedWhileDown) {
    const struct {
        const char* what;
        std::optional<bool> heldAnswer;
        std::optional<std::chrono::milliseconds> releasedAfter;
        bool taken;
        std::chrono::milliseconds waited;
    } cases[] = {
        {"released after 300 ms", true, std::chrono::milliseconds(300), true, std::chrono::milliseconds(300)},
        {"released just within the wait", true, kKeyReleaseWait, true, kKeyReleaseWait},
        {"held on", true, std::nullopt, false, kKeyReleaseWait},
        {"the node cannot say whether a key is down", std::nullopt, std::nullopt, false, kKeyReleaseWait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queries->grabs.clear();
        queries->keyHeld = c.heldAnswer;
        const RunTime start = clock.now();
        clock.beforeMove = [&](RunTime, RunTime to) {
            if (c.releasedAfter && to - start >= *c.releasedAfter) {
                queries->keyHeld = false;
            }
        };
        LinuxHidBackend grabbing(system.sysRoot(), system.devRoot(), queries, clock);
        ASSERT_TRUE(grabbing.startListening({firstPedal}, inbox.recorder(), error));

        EXPECT_EQ(grabbing.takeExclusiveAccess(error), c.taken);
        EXPECT_EQ(clock.now() - start, c.waited);
        EXPECT_FALSE(anyGrabWhileAKeyWasDown());
        EXPECT_EQ(grabbedFds().size(), c.taken ? 1u : 0u);
        EXPECT_EQ(error, c.taken ? "" : "a key of " + firstPedal.path + " stayed down; no exclusive access taken");
        clock.beforeMove = nullptr;
        queries->keyHeld = false;
    }
}

// The desktop writes its lamp changes to the foot switch's event node, which the grab does not stop; the write
// has to notice them. A device reading the lamps has begun a frame by then and reads on until it is whole, so the
// write plays to its end symbol all the same and only then fails, so that the retry starts a frame of its own.
// A lamp event that changes nothing (the console re-applying its lamps when an earlier grab ended, its event
// held back until the device's next report) is nobody's change.
TEST_F(ExclusiveAccess, AWriteWhoseLampsSomeoneElseChangedPlaysToItsEndAndFails) {
    const auto lampEvent = [](std::uint16_t code, std::int32_t value) {
        input_event event{};
        event.type = EV_LED;
        event.code = code;
        event.value = value;
        return event;
    };
    const auto lampEventThenKey = [](const std::string& node, const input_event& lamp, Inbox& caseInbox) {
        // The key behind it is delivered only once the lamp event before it was read.
        appendEvents(node, {lamp, syncEvent()});
        appendEvents(node, press(KEY_A));
        caseInbox.waitFor(1);
    };
    const struct {
        const char* what;
        std::uint8_t kernelLamps;  // the input core's lamps while listening begins
        std::function<void(Inbox&)> meddle;
        bool spoils;
        std::string stderrText;
    } cases[] = {
        {"a lamp change passed on to the listening handle", 0,
         [&](Inbox& caseInbox) { lampEventThenKey(firstNode, lampEvent(LED_NUML, 1), caseInbox); }, true,
         "Lamps changed by another program during state 2\n"},
        {"a lamp change the input core holds, passed on to nobody", 0, [&](Inbox&) { queries->lamps = 1; }, true,
         "Lamps changed by another program during state 7\n"},
        {"another keyboard's lamps", 0,
         [&](Inbox& caseInbox) { lampEventThenKey(secondNode, lampEvent(LED_NUML, 1), caseInbox); }, false, ""},
        {"a stale event of a lamp the input core already holds", 1,
         [&](Inbox& caseInbox) { lampEventThenKey(firstNode, lampEvent(LED_NUML, 1), caseInbox); }, false, ""},
        {"a stale event that turns off what is off", 5,
         [&](Inbox& caseInbox) { lampEventThenKey(firstNode, lampEvent(LED_CAPSL, 0), caseInbox); }, false, ""},
        {"a real change after a stale event", 1,
         [&](Inbox& caseInbox) {
             appendEvents(firstNode, {lampEvent(LED_NUML, 1), syncEvent()});
             lampEventThenKey(firstNode, lampEvent(LED_SCROLLL, 1), caseInbox);
         },
         true, "Lamps changed by another program during state 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queries->lamps = c.kernelLamps;
        queries->grabs.clear();
        writeFile(system.hidrawNode(firstPedal.path), "");
        Inbox caseInbox;
        LinuxHidBackend grabbing(system.sysRoot(), system.devRoot(), queries, clock);
        ASSERT_TRUE(grabbing.startListening({firstPedal, secondPedal}, caseInbox.recorder(), error));
        ASSERT_TRUE(grabbing.takeExclusiveAccess(error)) << error;
        queries->clearLampQueries();
        // On the lamp thread, in the hold of state 2: the third time it waits.
        int waits = 0;
        clock.beforeMove = [&](RunTime, RunTime) {
            if (++waits == 3) {
                c.meddle(caseInbox);
            }
        };

        testing::internal::CaptureStderr();
        const bool written = grabbing.writeLedSequence(firstPedal, {7, 1, 6, 0, 5, 1, 6, 0}, 50, 120, error, {});
        const std::string stderrText = testing::internal::GetCapturedStderr();
        clock.beforeMove = nullptr;

        EXPECT_EQ(written, !c.spoils);
        EXPECT_EQ(error, c.spoils ? lampsChangedError(firstPedal.path) : "");
        EXPECT_EQ(stderrText, c.stderrText);
        EXPECT_EQ(lampSymbolsWritten(system.hidrawNode(firstPedal.path)), (std::vector<std::uint8_t>{7, 1, 6, 0, 5, 1, 6, 0}))
            << "every state goes out, spoiled or not";
        // Asking a listening handle for its lamps would drop the lamp events queued on it; the listening
        // handles are the grabbed ones, open throughout the write.
        for (int asked : queries->lampQueryFds()) {
            for (const FakeQueries::GrabRequest& grab : queries->grabs) {
                EXPECT_NE(asked, grab.fd) << "the lamp state was read on a listening handle";
            }
        }
    }
}

TEST_F(ExclusiveAccess, IsRefusedWhenItCannotCoverEveryListenedDevice) {
    LinuxHidBackend grabbing(system.sysRoot(), system.devRoot(), queries, clock);
    EXPECT_FALSE(grabbing.takeExclusiveAccess(error));
    EXPECT_EQ(error, "not listening");

    // A pedal listed before udev made its event node.
    FakeInterface late;
    late.usbDevice = "1-5";
    late.instance = 4;
    late.serial = "2000004";
    HidDeviceInfo latePedal;
    latePedal.path = system.addInterface(late);
    ASSERT_TRUE(grabbing.startListening({firstPedal, latePedal}, inbox.recorder(), error));
    EXPECT_FALSE(grabbing.takeExclusiveAccess(error));
    EXPECT_EQ(error, "no exclusive access to " + latePedal.path + ": its input nodes are not open");
    EXPECT_EQ(grabbedFds(), std::vector<int>{});

    // Another program holds the second pedal already; the first is let go again.
    ASSERT_TRUE(grabbing.startListening({firstPedal, secondPedal}, inbox.recorder(), error));
    queries->refuseGrab = EBUSY;
    queries->grantsBeforeRefusal = 1;
    EXPECT_FALSE(grabbing.takeExclusiveAccess(error));
    EXPECT_TRUE(isHeldElsewhereError(error)) << error;
    EXPECT_EQ(grabbedFds(), std::vector<int>{});
    EXPECT_EQ(std::count_if(queries->grabs.begin(), queries->grabs.end(),
                            [](const FakeQueries::GrabRequest& r) { return r.exclusive && !r.refused; }),
              1)
        << "the first pedal was grabbed before the refusal";
}

TEST_F(KeyListening, NothingToListenOn) {
    EXPECT_FALSE(backend.startListening({}, inbox.recorder(), error));
    EXPECT_EQ(error, "no device to listen on");
    const auto start = Clock::now();
    EXPECT_FALSE(backend.listen({}, 2000, inbox.recorder(), error));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "a failed start must not wait";
    EXPECT_EQ(error, "no device to listen on");
}

TEST_F(KeyListening, ListenDeliversOnTheCallingThreadWhileItRunsAndStopsAfterwards) {
    appendEvents(firstNode, press(KEY_G));
    std::vector<std::thread::id> threads;
    const auto start = Clock::now();
    ASSERT_TRUE(backend.listen(
        {firstPedal}, 100,
        [&](const HidDeviceInfo&, const KeyReport& report) {
            threads.push_back(std::this_thread::get_id());
            EXPECT_EQ(report[2], 0x0A);
        },
        error));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());

    appendEvents(firstNode, press(KEY_H));
    ASSERT_TRUE(backend.startListening({firstPedal}, inbox.recorder(), error));
    ASSERT_EQ(inbox.waitFor(1).size(), 1u) << "the H was read by the next listening";
    EXPECT_EQ(threads.size(), 1u);
}

TEST_F(KeyListening, ANodeThatAppearsLaterIsListenedToWithoutARestart) {
    // Listed before udev made its event node; the node appears while listening runs.
    const HidDeviceInfo latePedal = listPedalWithoutEventNode();
    const std::string lateHid = latePedal.path;
    ASSERT_FALSE(lateHid.empty());
    ASSERT_TRUE(backend.startListening({firstPedal, latePedal}, inbox.recorder(), error)) << error;

    appendEvents(firstNode, press(KEY_A));
    ASSERT_EQ(inbox.waitFor(1).size(), 1u) << "the pedal whose node is there is listened to meanwhile";

    // The first pedal keeps typing, so the wait never runs idle until a retry is due.
    std::atomic<bool> typing{true};
    std::thread typist([&] {
        while (typing) {
            appendEvents(firstNode, press(KEY_A));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const std::string lateNode = system.addInputDevice(lateHid, 11, 8, true);
    appendEvents(lateNode, press(KEY_L));
    const auto deadline = Clock::now() + kPatience;
    const auto fromLatePedal = [&] {
        const auto received = inbox.now();
        return std::find_if(received.begin(), received.end(),
                            [&](const Received& r) { return r.device == latePedal; }) != received.end();
    };
    while (!fromLatePedal() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    typing = false;
    typist.join();
    const auto received = inbox.now();
    const auto lateReport = std::find_if(received.begin(), received.end(),
                                         [&](const Received& r) { return r.device == latePedal; });
    ASSERT_NE(lateReport, received.end());
    EXPECT_EQ(lateReport->report[2], 0x0F);
}

TEST_F(KeyListening, AnUnpluggedPedalEndsOnlyItsOwnListening) {
    // A third pedal whose event node comes only later: the listening looks for nodes again until it is there,
    // which is when a node taken over by another keyboard would be picked up by mistake.
    const HidDeviceInfo latePedal = listPedalWithoutEventNode();
    const std::string lateHid = latePedal.path;
    ASSERT_FALSE(lateHid.empty());
    ASSERT_TRUE(backend.startListening({firstPedal, secondPedal, latePedal}, inbox.recorder(), error));
    appendEvents(firstNode, press(KEY_A));
    inbox.waitFor(1);
    system.removeInterface(firstPedal.path);
    appendEvents(secondNode, press(KEY_B));
    const auto received = inbox.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].device, secondPedal);

    // A keyboard plugged in next under the unplugged pedal's event node name is not taken for the pedal.
    FakeInterface successor;
    successor.usbDevice = "1-7";
    successor.instance = 8;
    successor.vendor = 0x046D;
    const std::string successorNode = system.addInputDevice(system.addInterface(successor), 6, 4, true);
    ASSERT_EQ(successorNode, firstNode);
    appendEvents(successorNode, press(KEY_C));
    // The look for nodes that finds the late pedal's sees the successor's node too; a key typed on the late
    // pedal once its first one is in comes after anything that look opened.
    const std::string lateNode = system.addInputDevice(lateHid, 11, 8, true);
    appendEvents(lateNode, press(KEY_L));
    ASSERT_EQ(inbox.waitFor(3).size(), 3u);
    appendEvents(lateNode, press(KEY_M));
    const auto all = inbox.waitFor(4);
    ASSERT_EQ(all.size(), 4u);
    for (const Received& r : all) {
        EXPECT_NE(r.report[2], 0x06) << "the successor's C was taken for the unplugged pedal's";
    }
    EXPECT_EQ(all[3].report[2], 0x10);
}

TEST_F(KeyListening, InputAccessIsGrantedWhenTheNodesCanBeUsed) {
    std::string message = "stale text";
    EXPECT_TRUE(backend.ensureInputAccess(message));
    EXPECT_EQ(message, "");

    FakeSystem empty;
    LinuxHidBackend noDevices(empty.sysRoot(), empty.devRoot());
    message = "stale text";
    EXPECT_TRUE(noDevices.ensureInputAccess(message));
    EXPECT_EQ(message, "");
}

// Runs in a child process as an unprivileged user (root passes every permission check).
int denyAndCheck(LinuxHidBackend& backend, const HidDeviceInfo& pedal, const std::string& expectedMessage) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::cerr << "could not drop root\n";
        return 2;
    }
    int failures = 0;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            std::cerr << "unexpected: " << what << "\n";
            ++failures;
        }
    };
    check(backend.listDevices().size() == 2, "the unprivileged user does not see the prepared tree");
    std::string message;
    check(!backend.ensureInputAccess(message), "input access granted");
    check(message == expectedMessage, "access message: " + message);

    std::string error;
    check(backend.startListening({pedal}, [](const HidDeviceInfo&, const KeyReport&) {}, error),
          "listening refused instead of waiting for the grant: " + error);
    backend.stopListening();

    check(!backend.writeLedSequence(pedal, {7, 0}, 1, 1, error, nullptr), "lamps written");
    check(error == "writing the LED sequence to " + pedal.path + " failed: Permission denied (0xd)",
          "write error: " + error);
    check(!backend.probeLedChannel(pedal, error), "probe answered");
    return failures == 0 ? 0 : 1;
}

TEST_F(KeyListening, WithoutAccessToTheNodesEverythingFailsCleanly) {
    ::chmod(system.root().c_str(), 0755);
    const std::vector<std::string> eventNodes = {firstNode, secondNode, otherVendorNode};
    const std::vector<std::string> hidrawNodes = {system.hidrawNode(firstPedal.path),
                                                  system.hidrawNode(secondPedal.path)};
    const std::string rulesIn = system.root() + "/etc/udev/rules.d";
    const std::string database = system.root() + "/run/udev/data";
    std::filesystem::create_directories(rulesIn);
    std::filesystem::create_directories(database);
    // The prepared nodes all carry the device number 0:0.
    const std::string nodeEntry = database + "/c0:0";
    const struct {
        const char* what;
        std::vector<std::string> denied;
        bool ruleInstalled;
        std::string udevEntry;
        std::string expectedMessage;
    } cases[] = {
        {"no udev rule: no node may be used", {firstNode, secondNode, otherVendorNode, hidrawNodes[0], hidrawNodes[1]},
         false, "", "no access to " + firstNode + ": the udev rule for zelvo devices (70-zelvo.rules) is not installed"},
        {"keys granted, lamps not: the live check would work and programming fail; plugged in before the rule",
         hidrawNodes, true, "I:1234\nG:seat\n",
         "no access to " + hidrawNodes[0] + ": the device was plugged in before the udev rule was installed; plug "
                                            "it in again"},
        {"the rule tagged the nodes, but for the session at the seat", hidrawNodes, true,
         "I:1234\nG:seat\nG:uaccess\nQ:seat\nQ:uaccess\n",
         "no access to " + hidrawNodes[0] + ": access goes to the session at the computer's own seat, and this "
                                            "session is not it (a remote or inactive login)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& nodes : {eventNodes, hidrawNodes}) {
            for (const std::string& node : nodes) {
                ::chmod(node.c_str(), 0666);
            }
        }
        for (const std::string& node : c.denied) {
            ::chmod(node.c_str(), 0);
        }
        std::filesystem::remove(rulesIn + "/70-zelvo.rules");
        if (c.ruleInstalled) {
            writeFile(rulesIn + "/70-zelvo.rules", "");
        }
        writeFile(nodeEntry, c.udevEntry);
        EXPECT_EXIT(std::exit(denyAndCheck(backend, firstPedal, c.expectedMessage)), ::testing::ExitedWithCode(0),
                    "Opening foot switch failed: 13\n");
    }
}

} // namespace
} // namespace zelvo
