#include "lib/jobs/desktop_placement.hpp"

namespace corvalind {

// Placing icons needs the desktop's icon positions from the platform; until
// that service exists the desktop arranges new icons itself.
void start_desktop_icon_placement(const AppHandle&, std::vector<std::filesystem::path>) {}

}  // namespace corvalind
