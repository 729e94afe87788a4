#pragma once
// The desktop's folder chooser. Callable from any thread other than the
// main one: the dialog lives on the main thread while the caller waits, so
// the rest of the program keeps working.

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvalind::platform {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen local folder; none when the user cancels or the dialog
    // cannot be shown. A start folder that does not exist is skipped.
    virtual std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                             const std::filesystem::path& start) = 0;
};

}  // namespace corvalind::platform
