#pragma once
// The value a page call answers with. Members keep the order they were
// written in: pages and tests read answers such as the dashboard state as
// exact JSON.

#include <nlohmann/json.hpp>

namespace corvalind {

using Answer = nlohmann::ordered_json;

}  // namespace corvalind
