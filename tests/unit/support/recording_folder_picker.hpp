#pragma once
// A folder picker that answers a set choice and records how it was asked.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_picker.hpp"

namespace corvalind::testing {

class RecordingFolderPicker : public platform::FolderPicker {
public:
    struct Request {
        std::string title;
        std::filesystem::path start;
    };
    std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                     const std::filesystem::path& start) override {
        std::lock_guard g(mutex);
        requests.push_back({std::string(title), start});
        return choice;
    }
    std::optional<std::filesystem::path> choice;  // none: the user cancels
    std::vector<Request> requests;
    std::mutex mutex;
};

}  // namespace corvalind::testing
