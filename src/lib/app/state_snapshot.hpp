#pragma once
// The settings every page needs, as `get_state` answers and `cv:state` carries.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"

namespace corvalind {

struct StateSnapshot {
    bool sounds = true;
    bool suffix_out = true;
    std::string theme = "deck";
    std::string appearance = "device";
    std::string language = "en";
    std::string platform = "linux";
};

// Reads the settings and the language, not `S`; callers hold the `S` lock
// from building until sending, so two `cv:state` events never interleave.
StateSnapshot build_state_snapshot(const AppState& locked);

// Keys in the order of the record.
nlohmann::ordered_json state_snapshot_json(const StateSnapshot& snapshot);
// The same as one compact object.
Result<std::string> serialize_state_snapshot(const StateSnapshot& snapshot);

// Sends `cv:state` with the snapshot to every page; nothing is sent when it
// cannot be written.
Status emit_state(const AppHandle& app, const StateSnapshot& snapshot);
Status emit_state_to_all(const AppHandle& app, const StateSnapshot& snapshot);

// Locks `S`, builds the snapshot and sends `cv:state`; failures are ignored.
void emit_current_state(const AppHandle& app);

}  // namespace corvalind
