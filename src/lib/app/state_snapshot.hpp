#pragma once
// The settings every page needs, as `get_state` answers and `cv:state` carries.

#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

struct StateSnapshot {
    bool sounds = true;
    bool suffix_out = true;
    std::string theme;
    std::string appearance;
    std::string language;
    std::string platform = "windows";
};

// Callers hold the `S` lock while they build and send.
StateSnapshot build_state_snapshot(const AppState& locked);
Result<std::string> serialize_state_snapshot(const StateSnapshot& snapshot);
Status emit_state(const AppHandle& app, const StateSnapshot& snapshot);

// Locks `S`, builds the snapshot and sends `cv:state`; failures are ignored.
void emit_current_state(const AppHandle& app);

}  // namespace corvalind
