/*
 * Answers a folder and an icon cell chosen by the test, and keeps the requested icon positions in
 * call order behind a mutex.
 */
#pragma once
// A desktop with a set folder that records the icon positions it was given.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop.hpp"

namespace corvalind::testing {

class RecordingDesktop : public platform::Desktop {
public:
    struct Placed {
        std::filesystem::path path;
        int x = 0;
        int y = 0;
        friend bool operator==(const Placed&, const Placed&) = default;
    };
    std::optional<std::filesystem::path> desktop_folder() override {
        std::lock_guard g(mutex);
        return folder;
    }
    platform::IconCell icon_cell() override { return cell; }
    Status set_icon_position(const std::filesystem::path& path, int x, int y) override {
        std::lock_guard g(mutex);
        placed.push_back({path, x, y});
        return {};
    }
    // The copy is made under the lock, so a test can look at it while another thread goes on
    // placing icons.
    std::vector<Placed> placed_snapshot() {
        std::lock_guard g(mutex);
        return placed;
    }
    // Empty until a test sets it, so desktop_folder() answers none by default.
    std::optional<std::filesystem::path> folder;
    platform::IconCell cell{75, 75};
    std::vector<Placed> placed;
    std::mutex mutex;
};

}  // namespace corvalind::testing
