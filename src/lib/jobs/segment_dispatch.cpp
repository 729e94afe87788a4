#include "lib/jobs/segment_dispatch.hpp"

namespace corvalind {

// Routing lands with the tools and jobs it starts; until then a drop only
// closes the wheel.
void dispatch_wheel_selection(const AppHandle&, std::vector<std::filesystem::path>, std::int32_t) {}

}  // namespace corvalind
