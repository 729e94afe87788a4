/*
 * Keeps the paths and links handed to it, in call order, for a test to compare afterwards.
 */
#pragma once
// A file manager that records the items it was asked to show.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_manager.hpp"

namespace corvalind::testing {

class RecordingFileManager : public platform::FileManager {
public:
    Status show_item(const std::filesystem::path& path) override {
        std::lock_guard g(mutex);
        // Recorded before the failure check, so a request answered with an error still appears in
        // `shown`.
        shown.push_back(path);
        if (failure) return error(*failure);
        return {};
    }
    Status open_link(std::string_view link) override {
        std::lock_guard g(mutex);
        links.emplace_back(link);
        return {};
    }
    std::vector<std::filesystem::path> shown;
    std::vector<std::string> links;
    // Affects show_item() only; open_link() succeeds either way.
    std::optional<std::string> failure;
    std::mutex mutex;
};

}  // namespace corvalind::testing
