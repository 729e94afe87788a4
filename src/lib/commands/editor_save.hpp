#pragma once
// The common end of every editor save: the output becomes an item, a saved
// toast with its Show link, the desktop icon placed, the editor hidden.

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// Cannot fail: failures of the toast, the placement or the hide are ignored.
void finish_editor_save(const AppHandle& app, const std::filesystem::path& output);

// What every save does once its output is written: one "tools" job of
// `item` in the statistics, `cv:stats`, then finish_editor_save.
void count_and_finish_editor_save(const AppHandle& app, std::string_view item, const std::string& source,
                                  const std::filesystem::path& output);

// Hides the editor window when it exists and drops its cached pictures.
void hide_editor_window(const AppHandle& app);

}  // namespace corvalind
