/*
 * Carries one zelvo-cli call from its arguments to its exit status. The console and the stop
 * signals are set up first, then the command line is read with the key names of the user's layout;
 * usage errors, help and version are answered at once. Other commands get a context built around a
 * real or simulated HID backend and a clock. The stop signal is shared state: the handlers store
 * it, a run waiting for the writer lock polls it, and after the command it decides whether the
 * process ends by that signal instead of returning the command's status.
 */
#include "cli_commands.h"
#include "cli_options.h"
#include "console.h"
#include "keyboard_layout.h"
#include "localization.h"
#include "simulated_set.h"
#include "writer_lock.h"
#include "zelvo_version.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

namespace zelvo {
namespace {

// Also about the longest time a waiting run takes to notice a stop signal.
constexpr std::chrono::milliseconds kLockRetry(100);

// 0 means that nobody asked to stop. It is atomic because a signal handler, or on Windows another
// thread, writes it while the run reads it.
std::atomic<int> stopSignal{0};

// An unset variable and one set to nothing both come back as an empty string, so callers cannot
// tell them apart.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Help, Version and whatever else is not listed give an empty string, not null, so the result can
// be passed to printJsonFailure as it is.
const char* commandName(CliCommand command) {
    switch (command) {
    case CliCommand::List: return "list";
    case CliCommand::Program: return "program";
    case CliCommand::Check: return "check";
    case CliCommand::Keys: return "keys";
    case CliCommand::Report: return "report";
    case CliCommand::Name: return "name";
    case CliCommand::SelfTest: return "selftest";
    default: return "";
    }
}

// The writer lock for the run; waits for it with --wait, looking at the stop signal between two tries.
class RunGate {
public:
    RunGate(bool simulated, bool wait) : place(writerLockPlace(simulated)), wait(wait) {}

    GateResult operator()(CliContext& context) {
        // Without a place there is nothing to lock, and the run goes ahead at once.
        if (place.empty()) {
            return GateResult::Open;
        }
        lock = std::make_unique<WriterLock>(place);
        bool announced = false;
        while (true) {
            std::string error;
            switch (lock->tryAcquire(error)) {
            case WriterLock::Result::Acquired: return GateResult::Open;
            case WriterLock::Result::Unavailable:
                // Refusing every run because a lock file cannot be made would be worse than the collision
                // the lock guards against, which this says.
                context.err << fill(text(Text::LockUnavailable, context.language), {error}) << "\n";
                return GateResult::Open;
            // This leaves the switch only; the loop goes on below with the decision to wait or
            // give up.
            case WriterLock::Result::Busy: break;
            }
            if (!wait) {
                return GateResult::Busy;
            }
            if (!announced) {
                // Flushed by std::endl, so the notice is out before a wait that may last long; the
                // flag keeps it from being repeated at each try.
                context.err << text(Text::WaitingForWriter, context.language) << std::endl;
                announced = true;
            }
            // Looked at only after a failed try: a lock that is free is taken even if a stop
            // signal has already come in.
            if (stopSignal.load() != 0) {
                return GateResult::Stopped;
            }
            std::this_thread::sleep_for(kLockRetry);
        }
    }

private:
    std::string place;
    bool wait;
    // Held by the gate and not by the call, so the lock object lives on after the gate has opened,
    // until runCommand returns.
    std::unique_ptr<WriterLock> lock;
};

int runCommand(const CliOptions& options, Language language, const KeyNames& keys, ProgressStyle progress) {
    static SteppedClock steppedClock;
    // Tests run the emulated devices on a clock that jumps over every pause; people see them in real time.
    const bool instant = options.simulated && environment("ZELVO_SIMULATED_TIME") == "instant";
    RunClock& clock = instant ? static_cast<RunClock&>(steppedClock) : steadyRunClock();
    std::unique_ptr<HidBackend> backend;
    if (options.simulated) {
        std::string error;
        // These are all strings and go by position, so the compiler would not notice two of them
        // swapped.
        const SimulatedSetChoice choice{environment("ZELVO_SIMULATED_SERIALS"), environment("ZELVO_SIMULATED_FAULTS"),
                                        environment("ZELVO_SIMULATED_PRESSES"), environment("ZELVO_SIMULATED_FIRMWARE"),
                                        environment("ZELVO_SIMULATED_PEDALS"), environment("ZELVO_SIMULATED_STATE")};
        // In instant mode the emulated devices get the very clock the run uses, so a pause skipped
        // by one is skipped for the other.
        backend = createSimulatedSet(choice, instant ? &steppedClock : nullptr, error);
        if (!backend) {
            std::cerr << error << "\n";
            if (options.json) {
                // With JSON output the message goes to both streams: plain on the error stream,
                // and as JSON on standard output for the script that reads it.
                printJsonFailure(std::cout, commandName(options.command), "usage", kExitUsage, error);
            }
            return kExitUsage;
        }
    } else {
        backend = createHidBackend();
    }
    // Emulated devices forget what they hold when the process ends, unless ZELVO_SIMULATED_STATE keeps it; what is
    // remembered of them is kept beside it, apart from the real devices.
    const std::string simulatedState = environment("ZELVO_SIMULATED_STATE");
    // A state path "set" gives "set.devices.json"; a simulated run without a state path gets an
    // empty one.
    const std::string memoryPath = !options.simulated ? deviceMemoryPath()
                         : simulatedState.empty() ? std::string()
                                                  : simulatedState + ".devices.json";
    // Declared after the backend, so it is destroyed before the backend it is built from.
    CliContext context{*backend,   std::cout, std::cerr, progress,   options.json, language,
                       currentPlatform(), keys,      stopSignal, clock,      dispatchPendingMessages,
                       endBySignal, instant, memoryPath};
    // Only Program and SelfTest are handed the gate. It goes by std::ref, since its unique_ptr
    // makes it impossible to copy.
    RunGate gate(options.simulated, options.wait);
    switch (options.command) {
    case CliCommand::List: return runList(context);
    case CliCommand::Program: {
        const int status = runProgram(context, programRequest(options), std::ref(gate));
        // Keys typed into the terminal during the run would otherwise be read by the shell once
        // the program ends.
        discardTypedInput();
        return status;
    }
    case CliCommand::Check: {
        const int status = runCheck(context, options.count, options.timeout);
        discardTypedInput();
        return status;
    }
    case CliCommand::Keys: return runKeys(context);
    case CliCommand::Report: return runReport(context);
    case CliCommand::Name: return runName(context, options.nameSerial, options.nameText);
    case CliCommand::SelfTest: return runSelfTest(context, options.deviceSerials, options.anyKeyboard, std::ref(gate));
    // Help and Version do not get this far, since run answers them itself.
    default: return kExitUsage;
    }
}

int run(int argc, char** argv) {
    // Comes before any output or opened file: it fills closed standard streams on POSIX and
    // replaces the stream buffers on Windows.
    const ProgressStyle progress = prepareConsole();
    installStopSignals(stopSignal);
    const Language fallback = detectSystemLanguage();
    // The constructor asks for the layout's characters right away, so the arguments parsed next
    // are already matched against the user's own keys.
    const KeyNames keys([](std::uint8_t usage) { return charForUsage(usage); });
    const CommandLine line = parseCommandLine(utf8Arguments(argc, argv), fallback, keys);
    CliOptions options = line.options;
    const Language language = options.language.value_or(fallback);
    std::string usageError = line.error;
    std::ostringstream fileProblem;
    // The assignment file is looked at only when the command line itself was in order, so an
    // earlier error is not overwritten.
    if (usageError.empty() && !takeAssignmentFile(options, language, fileProblem)) {
        usageError = fileProblem.str();
        // Trailing line ends come off because the output below adds its own: "bad line\n\n"
        // becomes "bad line".
        usageError.erase(usageError.find_last_not_of('\n') + 1);
    }
    if (!usageError.empty()) {
        std::cerr << usageError << "\n";
        if (options.json) {
            printJsonFailure(std::cout, commandName(options.command), "usage", kExitUsage, usageError);
        }
        return kExitUsage;
    }
    if (options.command == CliCommand::Help) {
        std::cout << helpText(options.helpFor, language);
        // Buffered output may fail only when it is flushed, on a full disk for instance, so the
        // exit status waits for the flush.
        return std::cout.flush() ? kExitAllConfirmed : kExitOutputFailed;
    }
    if (options.command == CliCommand::Version) {
        std::cout << "zelvo-cli " << ZELVO_VERSION << " (Build " << ZELVO_BUILD_NUMBER << ")\n";
        return std::cout.flush() ? kExitAllConfirmed : kExitOutputFailed;
    }
    const int status = runCommand(options, language, keys, progress);
    if (const int signal = stopSignal.load()) {
        // Must come first: endBySignal does not return and ends the process without flushing the
        // C++ streams. The command's status is dropped in favour of the signal.
        std::cout.flush();
        endBySignal(signal);
    }
    // Progress on the error stream is best effort; the results on standard output are what a script reads.
    if (!std::cout.flush()) {
        std::cerr << text(Text::OutputFailed, language) << std::endl;
        return kExitOutputFailed;
    }
    return status;
}

} // namespace
} // namespace zelvo

int main(int argc, char** argv) {
    return zelvo::run(argc, argv);
}
