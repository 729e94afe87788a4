#pragma once
// A terminal that records the folders it was opened in.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.hpp"

namespace corvalind::testing {

class RecordingTerminal : public platform::Terminal {
public:
    Status open_terminal(const std::filesystem::path& folder) override {
        std::lock_guard g(mutex);
        folders.push_back(folder);
        if (failure) return error(*failure);
        return {};
    }
    std::vector<std::filesystem::path> folders;
    std::optional<std::string> failure;
    std::mutex mutex;
};

}  // namespace corvalind::testing
