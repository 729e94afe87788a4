/*
 * Serves JSON requests, one per line, over a UNIX socket. A listener thread accepts connections
 * and gives each its own thread, where serve() reads a line, passes it to the handler and waits
 * for the answer before it reads the next. Answers on one connection therefore keep the order of
 * its requests. A pipe wakes the listener when the socket object is destroyed.
 */
#include "platform/linux/control_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "platform/linux/unix_socket.hpp"

namespace corvalind::linux_platform {

namespace {

// The editor's largest argument, a 300 MiB base64 picture, with room for
// its envelope.
constexpr std::size_t k_request_limit = std::size_t(320) * 1024 * 1024;

// Invalid UTF-8 is replaced, where the default would throw. Without indentation the dump holds no
// raw line break, so the one added here marks the end of the answer.
std::string answer_line(const Result<Answer>& result) {
    Answer line;
    if (result.ok())
        line["ok"] = *result;
    else
        line["err"] = result.error();
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

Result<std::unique_ptr<ControlSocket>> ControlSocket::open(const std::filesystem::path& path, RequestHandler handler) {
    // The constructor is private, so make_unique cannot be used. An early return below runs the
    // destructor on a half-opened object, which the -1 descriptors, the empty path and the
    // joinable check allow for.
    std::unique_ptr<ControlSocket> socket(new ControlSocket());
    socket->m_handler = std::move(handler);
    auto fd = CV_TRY(listen_unix_socket(path));
    // Only a path this socket bound is removed again: whatever already stood
    // there stays.
    socket->m_path = path;
    socket->m_listen_fd = fd;
    if (::pipe2(socket->m_wake, O_CLOEXEC) != 0) return error(os_error_text(errno));

    // The object keeps its address when the unique_ptr moves to the caller, so the thread can hold
    // a plain pointer until the destructor joins it.
    ControlSocket* self = socket.get();
    socket->m_thread = std::thread([self] {
        for (;;) {
            pollfd fds[2] = {{self->m_listen_fd, POLLIN, 0}, {self->m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the listening socket, so that a wake-up ends the thread even when a
            // connection is waiting.
            if (fds[1].revents) return;
            int client = ::accept4(self->m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (!peer_is_same_user(client)) {
                ::close(client);
                continue;
            }
            std::thread([self, client] { self->serve(client); }).detach();
        }
    });
    return socket;
}

void ControlSocket::serve(int client) {
    // A copy of the shared pointer, so the counter outlives the ControlSocket if need be.
    auto clients = m_clients;
    ++*clients;
    std::string buffer;
    for (;;) {
        auto line = read_line(client, buffer, k_request_limit);
        if (!line) {
            (void)write_all(client, answer_line(error(line.error())));
            break;
        }
        if (!*line) break;
        // Parsing without exceptions: bad JSON gives a value that is no object, so the window
        // stays empty and the answer is "malformed request". The connection stays open.
        auto request = nlohmann::json::parse(**line, nullptr, false);
        std::string window;
        nlohmann::json message;
        if (request.is_object() && request.contains("window") && request["window"].is_string()) {
            window = request["window"].get<std::string>();
            // {"window":"dashboard","cmd":"get_state"} becomes
            // {"kind":"invoke","cmd":"get_state","args":{}}. A "call" makes the kind "builtin",
            // even beside a "cmd".
            message = {{"kind", request.contains("call") ? "builtin" : "invoke"}};
            if (request.contains("cmd")) message["cmd"] = request["cmd"];
            if (request.contains("call")) message["call"] = request["call"];
            message["args"] = request.contains("args") ? std::move(request["args"]) : nlohmann::json::object();
        }
        // Shared because a std::function must be copyable. A second answer would throw from
        // set_value, hence the handler's duty to answer once.
        auto promise = std::make_shared<std::promise<Result<Answer>>>();
        auto future = promise->get_future();
        if (window.empty())
            promise->set_value(error("malformed request"));
        else
            m_handler(window, message, [promise](Result<Answer> r) { promise->set_value(std::move(r)); });
        // Waits without a time limit, so a request left unanswered holds this connection's thread.
        if (!write_all(client, answer_line(future.get()))) break;
    }
    ::close(client);
    --*clients;
}

ControlSocket::~ControlSocket() {
    // The order matters: wake the listener, join it, and only then close the descriptors it polls.
    if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_listen_fd, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace corvalind::linux_platform
