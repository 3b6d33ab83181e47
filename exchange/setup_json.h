#pragma once

// How keys, pedals and setups look in the files of this program (assignments, remembered devices).

#include "device_setup.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zelvo {

// A key: `usage`, `modifiers` (names that stay the same on every platform and in every language) and the
// English `label` a person reads; `null` for no key.
nlohmann::json keyJson(Keycode keycode);
// Reads the key in `object[field]` into `keycode`, or says in English what is wrong with it, naming the field
// as `where` + `field`.
std::string readKey(const nlohmann::json& object, const std::string& where, const char* field, Keycode& keycode);

// A pedal: `press`, `release` (keys or null) and `repeat`.
nlohmann::json pedalJson(const KeyAssignment& pedal);
std::string readPedal(const nlohmann::json& object, const std::string& where, KeyAssignment& pedal);

// A setup: `pedalCount` (1, 2, 3 or 8) and `pedals`, pedal 1 first; pedals left out send nothing.
nlohmann::json setupJson(const DeviceSetup& setup);
std::string readSetup(const nlohmann::json& object, const std::string& where, DeviceSetup& setup);

// What the "format" and "version" every file of this program starts with say of a parsed document.
enum class EnvelopeCheck {
    Fine,        // `version` is set
    NotOurs,     // not an object, or another format
    BadVersion,  // no whole version from 1 up
};
EnvelopeCheck checkEnvelope(const nlohmann::json& document, const char* formatName, int& version,
                            std::string& reason);
// Reads the optional text `object["name"]` into `name` (left as it is when absent or null), or says in English
// what is wrong with it, naming the field as `where` + ".name".
std::string readOptionalName(const nlohmann::json& object, const std::string& where, std::string& name);

} // namespace zelvo
