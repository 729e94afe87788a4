#pragma once
// Reading QR codes from the dropped pictures, on a thread of its own.

#include <filesystem>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

// Reports each picture's result in its own toasts; may be given no path.
void run_qr_read_job(AppHandle app, std::vector<std::filesystem::path> pictures);

}  // namespace corvalind
