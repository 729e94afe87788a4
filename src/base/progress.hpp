#pragma once
// The fraction of a run done, 0 to 1, reported on the job's own thread.

#include <functional>

namespace corvalind {

using ProgressCallback = std::function<void(float)>;

}  // namespace corvalind
