/*
 * Stands in for the system clipboard: accepted calls append their argument to a list that the test
 * reads back, and a message put in `failure` turns both calls into errors.
 */
#pragma once
// A clipboard that records what it was given.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"

namespace corvalind::testing {

class RecordingClipboard : public platform::Clipboard {
public:
    Status set_files(const std::vector<std::filesystem::path>& paths) override {
        std::lock_guard g(mutex);
        // Checked before the append, so a refused call leaves no trace in `files`.
        if (failure) return error(*failure);
        files.push_back(paths);
        return {};
    }
    Status set_text(std::string_view utf8) override {
        std::lock_guard g(mutex);
        if (failure) return error(*failure);
        texts.emplace_back(utf8);
        return {};
    }
    std::vector<std::vector<std::filesystem::path>> files;
    std::vector<std::string> texts;
    std::optional<std::string> failure;
    std::mutex mutex;
};

}  // namespace corvalind::testing
