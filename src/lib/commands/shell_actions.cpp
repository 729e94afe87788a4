/*
 * Ends the event loop, or starts xdg-open on a mailto link as a child process that is left to run
 * by itself.
 */
#include "lib/commands/shell_actions.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "config/build_settings.hpp"

extern char** environ;

namespace corvalind {

void quit_app(const AppHandle& app) { app.shell().request_exit(0); }

void open_support() {
    std::string program = "xdg-open";
    std::string link = "mailto:";
    link.append(build::support_address);
    // The list must end in a null pointer, and both strings outlive the spawn call.
    char* argv[] = {program.data(), link.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    // Reap it in the background so no zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace corvalind
