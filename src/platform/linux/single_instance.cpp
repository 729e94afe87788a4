/*
 * Settles by a non-blocking file lock which process is the first instance, and carries later
 * launches to it as one line of JSON over a UNIX socket in the same folder. acquire comes first;
 * is_primary() then tells whether listen or forward is the call to make. listen starts a thread
 * that waits on the socket and on a wake pipe, and the destructor uses that pipe to end the thread
 * before it closes the descriptors.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/linux/unix_socket.hpp"

namespace corvalind::linux_platform {

namespace {
constexpr std::size_t k_message_limit = 64 * 1024;
}

// An empty XDG_RUNTIME_DIR counts as unset. The temporary folder is shared between users, so there
// the user id keeps them apart: "app" becomes app-1000 for user 1000.
std::filesystem::path runtime_folder(const std::string& identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base =
        runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path();
    std::string name = identifier;
    if (!(runtime && *runtime)) name += "-" + std::to_string(::getuid());
    return base / name;
}

Result<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(const std::string& identifier) {
    std::unique_ptr<SingleInstanceGuard> guard(new SingleInstanceGuard());
    guard->m_folder = runtime_folder(identifier);
    CV_TRY(ensure_private_folder(guard->m_folder));

    const auto lock_path = guard->m_folder / "instance.lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return error(os_error_text(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);  // another instance holds it
        return guard;
    }
    // Stored before the socket is opened, so a failure there still releases the lock through the
    // destructor.
    guard->m_lock_fd = fd;
    auto listener = CV_TRY(listen_unix_socket(guard->m_folder / "instance.sock"));
    guard->m_listen_fd = listener;
    return guard;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The byte wakes poll; the join comes before the closes, so the thread cannot touch a closed
    // or reused descriptor.
    if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_listen_fd, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
    // Only the lock holder removes the socket, and does so while still holding the lock, so it
    // cannot delete a successor's.
    if (m_lock_fd >= 0) {
        ::unlink((m_folder / "instance.sock").c_str());
        ::close(m_lock_fd);
    }
}

Status SingleInstanceGuard::forward(const std::vector<std::string>& args, const std::string& cwd) {
    nlohmann::json message = {{"args", args}, {"cwd", cwd}};
    // Arguments need not be UTF-8, and dump would throw on such bytes without the replace handler.
    // Newlines inside strings are escaped, so the final one marks the end.
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The first instance may still be starting: it takes the lock before it
    // listens, so retry briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto fd = connect_unix_socket(m_folder / "instance.sock");
        if (fd) {
            Status sent = write_all(*fd, line);
            ::close(*fd);
            return sent;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::move(fd).take_error();
        ::usleep(50 * 1000);
    }
}

void SingleInstanceGuard::listen(SecondLaunch on_launch) {
    if (m_listen_fd < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) return;
    m_thread = std::thread([this, on_launch = std::move(on_launch)] {
        for (;;) {
            pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Limits each wait for data to two seconds, so a silent client cannot hold up later
            // launches or the destructor's join for good.
            timeval timeout{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            if (peer_is_same_user(client)) {
                std::string buffer;
                auto line = read_line(client, buffer, k_message_limit);
                if (line && *line) {
                    // Parsing without exceptions: a malformed line still reaches on_launch, with
                    // no arguments and an empty folder.
                    auto message = nlohmann::json::parse(**line, nullptr, false);
                    std::vector<std::string> args;
                    std::string cwd;
                    if (message.is_object()) {
                        if (auto a = message.find("args"); a != message.end() && a->is_array())
                            for (auto& v : *a)
                                if (v.is_string()) args.push_back(v.get<std::string>());
                        if (auto c = message.find("cwd"); c != message.end() && c->is_string())
                            cwd = c->get<std::string>();
                    }
                    on_launch(std::move(args), std::move(cwd));
                }
            }
            ::close(client);
        }
    });
}

}  // namespace corvalind::linux_platform
