#include "platform/linux/terminal.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>

#include <array>
#include <string>

extern char** environ;

namespace corvalind::linux_platform {

namespace {

constexpr std::array<const char*, 2> k_terminals{"x-terminal-emulator", "xterm"};

// Answers 0 or the error number of the failed start. The terminal starts
// in a session of its own with clean signals and none of our descriptors;
// the main loop reaps it when it ends.
int start_in(const char* program, const std::filesystem::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err == 0)
        g_child_watch_add(
            pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return err;
}

bool is_installed(const char* program) {
    gchar* found = g_find_program_in_path(program);
    const bool installed = found != nullptr;
    g_free(found);
    return installed;
}

}  // namespace

// A program that is not installed is told apart from one that fails to
// start (a folder gone meanwhile fails the start with the same ENOENT).
Status SpawnedTerminal::open_terminal(const std::filesystem::path& folder) {
    int err = 0;
    bool any_installed = false;
    for (const char* program : k_terminals) {
        if (!is_installed(program)) continue;
        any_installed = true;
        if ((err = start_in(program, folder)) == 0) return {};
    }
    if (!any_installed) return error(std::string(platform::k_no_terminal_program));
    return error(os_error_text(err));
}

}  // namespace corvalind::linux_platform
