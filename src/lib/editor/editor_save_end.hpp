#pragma once
// How every editor save ends once its output is written: the job spine
// counts it as one "tools" job of `item`, the pages hear `cv:stats`, a new
// desktop file gets its icon at the drop point, the output becomes an item
// behind the saved toast's Show link; then the editor hides.

#include <filesystem>
#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// Cannot fail: failures of the toast, the placement or the hide are ignored.
void finish_editor_save(const AppHandle& app, std::string_view item, const std::filesystem::path& source,
                        const std::filesystem::path& output);

// Hides the editor window when it exists and drops its cached pictures.
void hide_editor_window(const AppHandle& app);

}  // namespace corvalind
