#include "cli_commands.h"
#include "cli_options.h"
#include "cli_texts.h"
#include "console.h"
#include "simulated_set.h"
#include "zelvo_version.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace zelvo {
namespace {

std::atomic<bool> stopRequested{false};

extern "C" void requestStop(int) {
    stopRequested.store(true);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}


int run(int argc, char** argv) {
    const bool errIsTerminal = prepareConsole();
    const Language fallback = detectSystemLanguage();
    const CommandLine line = parseCommandLine(utf8Arguments(argc, argv), fallback);
    const Language language = line.options.language.value_or(fallback);
    if (!line.error.empty()) {
        std::cerr << line.error << "\n";
        return kExitUsage;
    }
    CliOptions options = line.options;
    if (!takeAssignmentFile(options, language, std::cerr)) {
        return kExitUsage;
    }
    if (options.command == CliCommand::Help) {
        std::cout << cliText(CliText::Usage, language);
        return kExitAllConfirmed;
    }
    if (options.command == CliCommand::Version) {
        std::cout << "zelvo-cli " << ZELVO_VERSION << " (Build " << ZELVO_BUILD_NUMBER << ")\n";
        return kExitAllConfirmed;
    }

    std::unique_ptr<HidBackend> backend;
    // Tests run the emulated devices on a clock that jumps over every pause; people see them in real time.
    static SteppedClock steppedClock;
    const bool instant = options.simulated && environment("ZELVO_SIMULATED_TIME") == "instant";
    RunClock& clock = instant ? static_cast<RunClock&>(steppedClock) : steadyRunClock();
    if (options.simulated) {
        std::string error;
        backend = createSimulatedSet(environment("ZELVO_SIMULATED_FAULTS"), instant ? &steppedClock : nullptr, error);
        if (!backend) {
            std::cerr << error << "\n";
            return kExitUsage;
        }
    } else {
        backend = createHidBackend();
    }

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    CliContext context{*backend, std::cout,         std::cerr, errIsTerminal, options.json, language,
                       currentPlatform(), stopRequested, clock, dispatchPendingMessages};
    switch (options.command) {
    case CliCommand::List: return runList(context);
    case CliCommand::Program: return runProgram(context, options.assignment);
    case CliCommand::Check: return runCheck(context);
    case CliCommand::Report: return runReport(context);
    default: return kExitUsage;
    }
}

} // namespace
} // namespace zelvo

int main(int argc, char** argv) {
    return zelvo::run(argc, argv);
}
