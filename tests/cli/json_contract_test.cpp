/*
 * Holds the JSON that the commands print to the schema file they are documented by. A small
 * validator walks schema and document together and returns the first violation as text with its
 * path, or an empty string. It is first tried on documents with known mistakes, because the later
 * tests prove nothing if it accepts everything. Those tests then run the commands on the emulated
 * devices, in both languages and through several failures, and validate each printed line on its
 * own.
 */
#include "cli_commands.h"
#include "demo_set_fixture.h"

#include "simulated_hid_backend.h"
#include "stepped_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace zelvo {
namespace {

using nlohmann::json;

// The part of JSON Schema the contract uses: type, const, enum, pattern, minimum, maximum, required,
// properties, additionalProperties: false, items, oneOf and local $ref. Returns what broke it, empty if nothing.
class Contract {
public:
    explicit Contract(json schema) : root(std::move(schema)) {}

    // "$" stands for the whole document. Deeper levels add ".name" or "[index]", so a message may
    // begin with `$.keys[0].keycode`.
    std::string violation(const json& value) const { return check(root, value, "$"); }

private:
    // A type name not listed here matches no value, so a schema that starts using one makes the
    // tests fail instead of skipping the check. "integer" goes by how the number is stored: 1
    // passes and 1.0 does not.
    static bool hasType(const json& value, const std::string& type) {
        if (type == "object") return value.is_object();
        if (type == "array") return value.is_array();
        if (type == "string") return value.is_string();
        if (type == "integer") return value.is_number_integer();
        if (type == "boolean") return value.is_boolean();
        if (type == "null") return value.is_null();
        return false;
    }

    // Goes through the keywords in turn and returns at the first one broken, so a document with
    // several mistakes reports just one. It calls itself for references, alternatives, members and
    // array items. A keyword it does not know is ignored, so a new one in the schema needs a
    // branch here before it has any effect.
    std::string check(const json& schema, const json& value, const std::string& where) const {
        // A reference replaces the schema it stands in, so keywords beside it are not looked at.
        // Only the name after "#/definitions/" is used, and it is looked up from the root, however
        // deep the reference is.
        if (schema.contains("$ref")) {
            const std::string name = schema["$ref"].get<std::string>().substr(std::string("#/definitions/").size());
            return check(root["definitions"][name], value, where);
        }
        // Exactly one alternative has to fit. Two fitting ones are a violation as well, which
        // shows that the alternatives overlap. The reasons of all the options are collected,
        // because with none fitting any of them could be the one that was meant.
        if (schema.contains("oneOf")) {
            int matches = 0;
            std::string reasons;
            for (const json& option : schema["oneOf"]) {
                const std::string reason = check(option, value, where);
                matches += reason.empty() ? 1 : 0;
                reasons += "\n  " + reason;
            }
            return matches == 1 ? "" : where + " matches " + std::to_string(matches) + " of oneOf:" + reasons;
        }
        // Comes before the value checks, so that a schema with both a type and a pattern reports a
        // wrong type here, and the pattern's conversion to a string is not reached.
        if (schema.contains("type") && !hasType(value, schema["type"])) {
            return where + " is not " + schema["type"].get<std::string>();
        }
        if (schema.contains("const") && value != schema["const"]) {
            return where + " is " + value.dump() + ", not " + schema["const"].dump();
        }
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
            return where + " " + value.dump() + " is not one of " + schema["enum"].dump();
        }
        // Searches within the string, as JSON Schema defines it, so a pattern covers the whole
        // value only if it is anchored with ^ and $.
        if (schema.contains("pattern") && !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>()))) {
            return where + " " + value.dump() + " does not match " + schema["pattern"].dump();
        }
        // Both limits are inclusive: a value equal to the minimum or the maximum passes.
        if (schema.contains("minimum") && value < schema["minimum"]) {
            return where + " is below " + schema["minimum"].dump();
        }
        if (schema.contains("maximum") && value > schema["maximum"]) {
            return where + " is above " + schema["maximum"].dump();
        }
        // A schema without the list requires nothing. A value that is no object contains no names,
        // so it fails at the first required one.
        for (const json& name : schema.value("required", json::array())) {
            if (!value.contains(name.get<std::string>())) {
                return where + " lacks " + name.get<std::string>();
            }
        }
        if (value.is_object()) {
            const json properties = schema.value("properties", json::object());
            for (const auto& [name, member] : value.items()) {
                if (properties.contains(name)) {
                    if (std::string reason = check(properties[name], member, where + "." + name); !reason.empty()) {
                        return reason;
                    }
                } else if (schema.value("additionalProperties", true) == false) {
                    // Extra members are allowed unless the schema says false outright, so this
                    // strictness has to be stated for each object in the schema.
                    return where + " has " + name + ", which the contract does not know";
                }
            }
        }
        if (value.is_array() && schema.contains("items")) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (std::string reason = check(schema["items"], value[i], where + "[" + std::to_string(i) + "]");
                    !reason.empty()) {
                    return reason;
                }
            }
        }
        return {};
    }

    // Kept whole, because references are resolved from the top while the check is deep inside the
    // schema.
    json root;
};

Contract loadContract() {
    // The path is a macro that has to be defined at build time. If the file cannot be read, the
    // parse throws, so the tests fail rather than run with an empty contract that would accept
    // everything.
    std::ifstream file(ZELVO_CLI_SCHEMA);
    return Contract(json::parse(file));
}

// The correct document has to pass first. Otherwise the broken ones, which differ from a valid
// document in one point each, could be refused for some other reason.
TEST(JsonContractTest, RefusesWhatBreaksIt) {
    const Contract contract = loadContract();
    const json good = json::parse(R"({"command":"keys","status":"ok","exitCode":0,"error":null,"keys":[
        {"keycode":"0x0005","usage":5,"modifiers":[],"label":"b"}]})");
    ASSERT_EQ(contract.violation(good), "");
    for (const char* broken : {
             R"({"command":"keys","status":"ok","exitCode":0,"error":null})",                        // keys missing
             R"({"command":"keys","status":"fine","exitCode":0,"error":null,"keys":[]})",           // unknown status
             R"({"command":"keys","status":"ok","exitCode":0,"error":null,"keys":[],"extra":1})",   // unknown field
             R"({"command":"keys","status":"ok","exitCode":0,"error":null,"keys":[
                {"keycode":"0x105","usage":5,"modifiers":[],"label":"b"}]})",                       // keycode digits
             R"({"command":"keys","status":"ok","exitCode":0,"error":null,"keys":[
                {"keycode":"0x0105","usage":5,"modifiers":["Strg"],"label":"b"}]})"}) {           // translated code
        EXPECT_NE(contract.violation(json::parse(broken)), "") << broken;
    }
}

// Every document each command prints, with and without devices, read against the contract.
class JsonContractOutputTest : public DemoSetFixture {
protected:

    // Runs `command` in both languages and checks every line it printed.
    void expectEveryLineKeepsTheContract(const std::function<int(CliContext&)>& command) {
        for (const Language language : {Language::English, Language::German}) {
            // Fresh streams for each language keep the English output from being counted again in
            // the German round.
            std::ostringstream out;
            std::ostringstream err;
            CliContext context{backend, out,   err,   ProgressStyle{}, true, language, Platform::Windows, keys, stop,
                               clock,   [] {}, [](int) {}, true, {}};
            // The exit status is ignored on purpose: many of these runs are meant to fail, and
            // their output has to keep the contract too.
            command(context);
            std::istringstream lines(out.str());
            std::string line;
            int count = 0;
            while (std::getline(lines, line)) {
                ++count;
                // Each line has to be a complete document by itself. Output spread over several
                // lines would make the parse throw.
                EXPECT_EQ(contract.violation(json::parse(line)), "") << line;
            }
            // Without this, a command that prints nothing would pass, since the loop above would
            // have had nothing to check.
            EXPECT_GT(count, 0) << "no JSON at all; stderr: " << err.str();
        }
    }

    const Contract contract = loadContract();
};

TEST_F(JsonContractOutputTest, WithoutAnyDevice) {
    expectEveryLineKeepsTheContract(runList);
    expectEveryLineKeepsTheContract([](CliContext& c) { return runProgram(c, KeyAssignment{0x0105, 0, false}); });
    expectEveryLineKeepsTheContract([](CliContext& c) { return runCheck(c, 1, std::nullopt); });
    expectEveryLineKeepsTheContract(runKeys);
    expectEveryLineKeepsTheContract(runReport);
    // The same empty backend now refuses input access, and list, check and report have to keep the
    // contract in that state too.
    backend.setInputAccessGranted(false);
    expectEveryLineKeepsTheContract(runList);
    expectEveryLineKeepsTheContract([](CliContext& c) { return runCheck(c, 1, std::nullopt); });
    expectEveryLineKeepsTheContract(runReport);
}

// The steps share one backend, so a fault set for one run is still set for the next unless it is
// changed. The index into `paths` follows the order in which the demo devices were plugged in.
TEST_F(JsonContractOutputTest, WithTheDemoSetAndEveryWayARunEnds) {
    plugDemoSet();
    expectEveryLineKeepsTheContract(runList);
    expectEveryLineKeepsTheContract(runReport);
    expectEveryLineKeepsTheContract([](CliContext& c) { return runProgram(c, KeyAssignment{0x4F3E, 0x0028, true}); });
    backend.device(paths[1])->faults().unansweredPayloads = 4;
    expectEveryLineKeepsTheContract([](CliContext& c) { return runProgram(c, KeyAssignment{0x0105, 0, false}); });
    expectEveryLineKeepsTheContract([](CliContext& c) {
        return runProgram(c, KeyAssignment{0x0105, 0, false}, [](CliContext&) { return GateResult::Busy; });
    });
    backend.device(paths[1])->faults().channelNotAnswering = true;
    expectEveryLineKeepsTheContract([](CliContext& c) { return runProgram(c, KeyAssignment{0x0105, 0, false}); });
    // Cleared before the check below, so that the fault does not carry over into it.
    backend.device(paths[1])->faults().channelNotAnswering = false;
    // Half a second in, when the check listens, so that its press line is read against the contract too.
    backend.pressPedal(paths[0], Millis(500));
    // The pedal is held from 500 to 600 ms, well inside the 2000 ms timeout. Only one press is
    // scheduled against a count of 2.
    backend.releasePedal(paths[0], Millis(600));
    expectEveryLineKeepsTheContract([](CliContext& c) { return runCheck(c, 2, std::chrono::milliseconds(2000)); });
}

// The empty command stands for a line refused before a command was known. The message contains
// quotation marks, so it parses only if they are escaped.
TEST_F(JsonContractOutputTest, AUsageError) {
    for (const char* command : {"", "program"}) {
        std::ostringstream out;
        printJsonFailure(out, command, "usage", kExitUsage, "Unknown key \"x\".");
        EXPECT_EQ(contract.violation(json::parse(out.str())), "") << out.str();
    }
}

} // namespace
} // namespace zelvo
