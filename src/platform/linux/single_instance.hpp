#pragma once
// One running instance per user: a lock file and a UNIX socket in a private
// folder under $XDG_RUNTIME_DIR named after the identifier. A second launch
// hands its arguments to the first and ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace corvalind::linux_platform {

class SingleInstanceGuard {
public:
    using SecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

    static Result<std::unique_ptr<SingleInstanceGuard>> acquire(const std::string& identifier);
    ~SingleInstanceGuard();

    bool is_primary() const { return m_lock_fd >= 0; }

    // Second instance: hand the arguments and working folder to the first.
    Status forward(const std::vector<std::string>& args, const std::string& cwd);

    // First instance: calls `on_launch` (on the listener thread) per launch.
    void listen(SecondLaunch on_launch);

private:
    SingleInstanceGuard() = default;
    std::filesystem::path m_folder;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

std::filesystem::path runtime_folder(const std::string& identifier);

}  // namespace corvalind::linux_platform
