#pragma once
// Test seam: with CORVALIND_CONTROL_SOCKET set, a UNIX socket (mode 0600,
// same-user peers only) takes one JSON request per line,
// {"window":"dashboard","cmd":"get_state","args":{}}, and answers it as that
// window's page call would be answered: {"ok":VALUE} or {"err":"TEXT"}.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/page_bridge.hpp"

namespace corvalind::linux_platform {

class ControlSocket {
public:
    // Called on the listener's connection thread; must answer exactly once.
    using RequestHandler = std::function<void(const std::string& window, const nlohmann::json& message, AnswerFn)>;

    static Result<std::unique_ptr<ControlSocket>> open(const std::filesystem::path& path, RequestHandler handler);
    ~ControlSocket();

private:
    ControlSocket() = default;
    void serve(int client);

    std::filesystem::path m_path;
    RequestHandler m_handler;
    int m_listen_fd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::shared_ptr<std::atomic<int>> m_clients = std::make_shared<std::atomic<int>>(0);
};

}  // namespace corvalind::linux_platform
