/*
 * Turns keys, pedals and setups into JSON and back, and checks the head of a document. Writing
 * nests from setup to pedal to key, and reading goes the same way down, each level handing its own
 * place in the document to the next so that a message names the exact field. The read functions
 * return an empty string for success and otherwise an English message, which the outer levels pass
 * on unchanged. checkEnvelope answers with a verdict instead and puts its message into `reason`.
 */
#include "setup_json.h"

#include "key_catalog.h"
#include "key_choice.h"

#include <array>

namespace zelvo {
namespace {

using nlohmann::json;

// The name is matched exactly on reading, including upper and lower case, so changing one makes
// readKey refuse files that hold the old spelling.
struct ModifierName {
    ModifierBit bit;
    const char* name;
};

// Names that stay the same whatever the language or platform the file was written on.
constexpr std::array<ModifierName, 5> kModifierNames{{
    {ModifierBit::Gui, "Gui"},
    {ModifierBit::Control, "Control"},
    {ModifierBit::Alt, "Alt"},
    {ModifierBit::AltGr, "AltGr"},
    {ModifierBit::Shift, "Shift"},
}};

// `where` is either empty or ends in its own separator: "pedals[0]." and "press" give
// "pedals[0].press" in quotes.
std::string quoted(const std::string& where, const char* field) {
    return "\"" + where + field + "\"";
}

} // namespace

json keyJson(Keycode keycode) {
    if (keycode == 0) {
        return nullptr;
    }
    const std::uint8_t usage = static_cast<std::uint8_t>(keycode & 0xFF);
    // Made an array from the start: a key without modifiers has to be written as [], since a null
    // here would be refused by readKey as not being a list.
    json modifiers = json::array();
    for (const ModifierName& modifier : kModifierNames) {
        if (modifiersOf(keycode) & static_cast<std::uint8_t>(modifier.bit)) {
            modifiers.push_back(modifier.name);
        }
    }
    // Platform and language are fixed so that the same key gets the same label on every machine.
    // readKey ignores the label; usage and modifiers alone decide the key.
    const std::string label = modifierPrefix(modifiersOf(keycode), Platform::Windows, Language::English) +
                              keyLabel(usage, Language::English);
    return json{{"usage", usage}, {"modifiers", modifiers}, {"label", label}};
}

std::string readKey(const json& object, const std::string& where, const char* field, Keycode& keycode) {
    keycode = 0;
    // A missing field is an error while an explicit null means no key, so a forgotten "release" is
    // not silently taken as an empty one.
    if (!object.contains(field)) {
        return quoted(where, field) + " is missing";
    }
    const json& key = object.at(field);
    if (key.is_null()) {
        return {};
    }
    if (!key.is_object()) {
        return quoted(where, field) + " is neither a key nor null";
    }
    const std::string name = where + field;
    const auto usage = key.find("usage");
    // The range is tested before the value is narrowed to eight bits; otherwise 260 would become 4
    // and pass as a different key.
    if (usage == key.end() || !usage->is_number_integer() || *usage < 0 || *usage > 0xFF ||
        !isAssignableUsage(usage->get<std::uint8_t>())) {
        return "\"" + name + ".usage\" is not a key a foot switch can be programmed with";
    }
    std::uint8_t modifiers = 0;
    const auto names = key.find("modifiers");
    // The list may be absent, which means no modifiers.
    if (names != key.end()) {
        if (!names->is_array()) {
            return "\"" + name + ".modifiers\" is not a list";
        }
        for (const json& modifierName : *names) {
            const ModifierName* found = nullptr;
            for (const ModifierName& modifier : kModifierNames) {
                if (modifierName.is_string() && modifierName.get<std::string>() == modifier.name) {
                    found = &modifier;
                }
            }
            if (!found) {
                return "\"" + name + ".modifiers\" holds " + modifierName.dump() +
                       ", not one of Gui, Control, Alt, AltGr, Shift";
            }
            // Bits are or-ed together, so a name listed twice counts once and the order in the
            // file does not matter.
            modifiers |= static_cast<std::uint8_t>(found->bit);
        }
    }
    keycode = makeKeycode(modifiers, usage->get<std::uint8_t>());
    return {};
}

json pedalJson(const KeyAssignment& pedal) {
    return json{{"press", keyJson(pedal.press)}, {"release", keyJson(pedal.release)}, {"repeat", pedal.repeat}};
}

// The pedal is reset first, but a failure can leave it half filled: with a good "press" and a bad
// "release", `press` is already set. Use it only when the returned message is empty.
std::string readPedal(const json& object, const std::string& where, KeyAssignment& pedal) {
    pedal = KeyAssignment{};
    if (!object.is_object()) {
        // Drops the separator at the end of `where`, so "pedals[0]." is reported as "pedals[0]".
        return "\"" + (where.empty() ? std::string("pedal") : where.substr(0, where.size() - 1)) +
               "\" is not a pedal";
    }
    for (const auto& [field, keycode] : {std::pair<const char*, Keycode*>{"press", &pedal.press},
                                         std::pair<const char*, Keycode*>{"release", &pedal.release}}) {
        const std::string wrong = readKey(object, where, field, *keycode);
        if (!wrong.empty()) {
            return wrong;
        }
    }
    const auto repeat = object.find("repeat");
    if (repeat == object.end() || !repeat->is_boolean()) {
        return quoted(where, "repeat") + " is not true or false";
    }
    pedal.repeat = repeat->get<bool>();
    return {};
}

json setupJson(const DeviceSetup& setup) {
    json pedals = json::array();
    for (const KeyAssignment& pedal : setup.pedals) {
        pedals.push_back(pedalJson(pedal));
    }
    return json{{"pedalCount", setup.pedalCount()}, {"pedals", pedals}};
}

// `setup` is assigned only after all pedals were read, so on failure the caller holds a default
// DeviceSetup and no partial one.
std::string readSetup(const json& object, const std::string& where, DeviceSetup& setup) {
    setup = DeviceSetup{};
    if (!object.is_object()) {
        return "\"" + where.substr(0, where.empty() ? 0 : where.size() - 1) + "\" is not a setup";
    }
    const auto count = object.find("pedalCount");
    if (count == object.end() || !count->is_number_integer() || !isPedalCount(count->get<int>())) {
        return quoted(where, "pedalCount") + " is not 1, 2, 3 or 8";
    }
    const auto pedals = object.find("pedals");
    // Fewer entries than pedals are accepted, more are not: with a "pedalCount" of 3, two entries
    // pass and four are refused.
    if (pedals == object.end() || !pedals->is_array() || pedals->size() > count->get<std::size_t>()) {
        return quoted(where, "pedals") + " is not a list of at most \"pedalCount\" pedals";
    }
    std::vector<KeyAssignment> read;
    for (std::size_t i = 0; i < pedals->size(); ++i) {
        KeyAssignment pedal;
        const std::string wrong = readPedal(pedals->at(i), where + "pedals[" + std::to_string(i) + "].", pedal);
        if (!wrong.empty()) {
            return wrong;
        }
        read.push_back(pedal);
    }
    setup = DeviceSetup(count->get<int>(), read);
    return {};
}

EnvelopeCheck checkEnvelope(const nlohmann::json& document, const char* formatName, int& version,
                            std::string& reason) {
    // The order matters: the object test comes before the lookup and `contains` before `at`, which
    // throws for an absent field. A "format" that is not a string simply compares unequal.
    if (!document.is_object() || !document.contains("format") || document.at("format") != formatName) {
        reason = std::string("no \"format\": \"") + formatName + "\"";
        return EnvelopeCheck::NotOurs;
    }
    const auto found = document.find("version");
    if (found == document.end() || !found->is_number_integer() || *found < 1) {
        reason = "\"version\" is not a whole number from 1 up";
        return EnvelopeCheck::BadVersion;
    }
    // Capped before the conversion, so that a number too large for an int still arrives as a high
    // version: 10000 becomes 9999.
    version = *found > 9999 ? 9999 : found->get<int>();
    return EnvelopeCheck::Fine;
}

// Unlike the readers above, this one adds the dot itself, so `where` comes without a separator at
// its end.
std::string readOptionalName(const nlohmann::json& object, const std::string& where, std::string& name) {
    const auto found = object.find("name");
    if (found == object.end() || found->is_null()) {
        return {};
    }
    if (!found->is_string()) {
        return "\"" + where + ".name\" is not a text";
    }
    name = found->get<std::string>();
    return {};
}

} // namespace zelvo
