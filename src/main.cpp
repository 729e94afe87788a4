// Start-up: wires the core to the Linux platform layer and runs the loop.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/pending_outputs.hpp"
#include "config/app_config.hpp"
#include "lib/app/page_serving.hpp"
#include "lib/app/state.hpp"
#include "lib/app/trace.hpp"
#include "lib/failure/log.hpp"
#include "lib/settings/settings.hpp"
#include "lib/startup/page_calls.hpp"
#include "lib/startup/setup.hpp"
#include "lib/update/installed_tree.hpp"
#include "lib/wheel/wheel_show_close.hpp"
#include "platform/linux/clipboard.hpp"
#include "platform/linux/control_socket.hpp"
#include "platform/linux/desktop_icons.hpp"
#include "platform/linux/file_manager.hpp"
#include "platform/linux/folder_picker.hpp"
#include "platform/linux/icon_source.hpp"
#include "platform/linux/login_switch.hpp"
#include "platform/linux/process_setup.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/terminal.hpp"
#include "platform/linux/tray.hpp"
#include "platform/linux/trigger_x11.hpp"
#include "platform/linux/window_shell.hpp"
#ifdef CORVALIND_UPDATE_TESTBED
#include "lib/update/updater.hpp"
#endif

using namespace corvalind;

namespace {

// Ends the process at once with status 101. _Exit runs no destructors or atexit handlers and need
// not flush streams, so stderr is flushed by hand first.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "corvalind run: %s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// With the error_code overload a deleted or unreadable working directory does not throw; it gives
// an empty string.
std::string current_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

#ifdef CORVALIND_UPDATE_TESTBED
// The update testbed: the same program, its updater pointed at a test server.
void use_test_updater_settings() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    UpdaterSettings settings;
    // An unset variable reads as empty, and an empty endpoint is left out of the list instead of
    // becoming an empty entry.
    if (std::string endpoint = env("CORVALIND_TEST_UPDATE_ENDPOINT"); !endpoint.empty())
        settings.endpoints.push_back(endpoint);
    settings.pubkey = env("CORVALIND_TEST_UPDATE_PUBKEY");
    settings.ca_file = env("CORVALIND_TEST_UPDATE_CA");
    override_updater_settings(std::move(settings));
}
#endif

// The test seams' variables, read once and dropped from the environment so that no child (ffmpeg, a file
// manager) inherits them.
std::string take_seam_variable(const char* name) {
    const char* value = std::getenv(name);
    // Copied before unsetenv, since getenv's pointer leads into the environment and may not
    // outlast the removal. Unset and empty both come back as an empty string.
    std::string taken = value ? value : "";
    ::unsetenv(name);
    return taken;
}

}  // namespace

// The order of the steps matters. The seam variables leave the environment before anything else
// starts, the single-instance check comes before the output journal and the windows, and the app
// handle is filled before the callbacks copy it. Observers are set before the windows exist, and
// second launches are listened for only after setup.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

#if CORVALIND_TEST_SEAMS
    (void)trace_enabled();  // opens the trace file while its variable is still set
    // Kept in a local because the variable is gone from the environment long before the socket is
    // opened, after the windows.
    const std::string control_socket_path = take_seam_variable("CORVALIND_CONTROL_SOCKET");
    // An update restarts the program in this process: the new image drives the same seams.
    if (const char* trace = std::getenv("CORVALIND_TRACE_FILE")) keep_for_restart("CORVALIND_TRACE_FILE", trace);
    if (!control_socket_path.empty()) keep_for_restart("CORVALIND_CONTROL_SOCKET", control_socket_path);
#endif
    (void)take_seam_variable("CORVALIND_TRACE_FILE");
    (void)take_seam_variable("CORVALIND_CONTROL_SOCKET");

    linux_platform::prepare_process();

    // Only the starting look: each segment rebuild reads the theme again and overwrites the
    // state's deck flag.
    const bool deck = setting_theme() == "deck";
    auto state = make_shared_state(deck);

    auto built = make_app_context_on_large_stack(embedded_asset_table(), linux_platform::program_icon_source());
    if (!built) {
        std::fprintf(stderr, "corvalind: creating the application context failed: %s\n", built.error().c_str());
        return 101;
    }
    // The shell, the app handle and the page server share this one context; as it is const, none
    // of them can change it through the pointer.
    auto context = std::make_shared<const AppContext>(std::move(built).value());
#ifdef CORVALIND_UPDATE_TESTBED
    use_test_updater_settings();
#endif

    auto guard = linux_platform::SingleInstanceGuard::acquire(context->config.identifier);
    if (!guard) fatal(guard.error());
    // A second launch hands its arguments and folder to the running instance and exits with 0
    // whatever forward returns, before it touches the journal or creates a window.
    if (!(*guard)->is_primary()) {
        (void)(*guard)->forward(args, current_folder());
        return 0;
    }
    // Only the one instance cleans what a killed run of it left behind.
    start_output_journal(data_dir() / "outputs-in-progress.journal");

    auto shell = linux_platform::GtkShell::create(context);
    if (!shell) fatal(shell.error());
    linux_platform::keep_c_numbers();

    // Borrowed: `shell` stays the owner, and the callbacks below capture this plain pointer.
    linux_platform::GtkShell* gtk = shell->get();
    linux_platform::XdgLoginSwitch login(context->config.identifier, context->config.product_name,
                                         linux_platform::current_program_path());
    // The window is looked up by label at each call, so a label without a window gives null rather
    // than a stale widget.
    linux_platform::LinuxTrayHost tray(context->config.identifier, [gtk](std::string_view label) -> GtkWidget* {
        linux_platform::ShellWindow* window = gtk->find(label);
        return window ? window->window : nullptr;
    });

    // These platform objects live on main's stack, and the app handle gets only their addresses.
    // From here on main ends through _Exit, in fatal or after the loop, so they are not destroyed
    // while a callback still holds a copy of the handle.
    linux_platform::DbusFileManager file_manager;
    linux_platform::GtkClipboardWriter clipboard(*gtk);
    linux_platform::GtkFolderPicker folder_picker(*gtk);
    linux_platform::SpawnedTerminal terminal;
    linux_platform::GioDesktop desktop;

    AppHandle app;
    app.platform.shell = gtk;
    app.platform.file_manager = &file_manager;
    app.platform.clipboard = &clipboard;
    app.platform.folder_picker = &folder_picker;
    app.platform.terminal = &terminal;
    app.platform.desktop = &desktop;
    app.platform.login = &login;
    app.platform.tray = &tray;
    app.state = state;
    app.context = context;
    app.args = std::make_shared<const std::vector<std::string>>(args);
    // The drag threshold is read once, here, when the lambda is made; each later run of the
    // trigger source gets that same value.
    app.platform.run_trigger_source = [threshold =
                                           linux_platform::desktop_drag_threshold()](platform::TriggerInput& input) {
        return linux_platform::run_trigger_x11(input, threshold);
    };

    auto builtins = [gtk](const std::string& window, const std::string& call, const nlohmann::json& a) {
        return gtk->run_builtin(window, call, a);
    };
    // Captures a copy of the handle, so a platform member assigned below this line would not reach
    // the page calls. The state is behind a shared pointer and stays common to all copies.
    auto on_page_message = [app, builtins](const std::string& window, const nlohmann::json& message, AnswerFn answer) {
        route_page_message(app, window, message, builtins, std::move(answer));
    };
    gtk->set_observers({[](std::string_view event, std::string_view payload) { trace_event(event, "all", payload); },
                        [](std::string_view window) { trace_page_loaded(window); },
                        [app](std::string_view window, bool painted) {
                            trace_window_shown(window, painted);
                            // Sent also when `painted` is false: the page's entrance and tone wait
                            // for this message, and a wheel shown unpainted would otherwise stay
                            // without them.
                            if (window == window_label::wheel) announce_wheel_on_screen(app);
                        },
                        [](std::string_view line) {
                            append_log_line(line);
                        }});
    auto serve_page = [context](std::string_view path) {
        return serve_page_request(*context, path);
    };
    if (Status created = gtk->create_windows(on_page_message, serve_page); !created) fatal(created.error());

    // Declared outside the test-only block so that the reset after the loop compiles in every
    // build; without a socket it stays null and the reset does nothing.
    std::unique_ptr<linux_platform::ControlSocket> control;
#if CORVALIND_TEST_SEAMS
    if (!control_socket_path.empty()) {
        auto opened = linux_platform::ControlSocket::open(
            control_socket_path,
            [gtk, on_page_message](const std::string& window, const nlohmann::json& message, AnswerFn answer) {
                // Socket messages go through the same handler as the pages' own, moved to the main
                // thread. The capture by value copies the window name and message, whose
                // references may be gone when the task runs.
                gtk->run_on_main([=] { on_page_message(window, message, answer); });
            });
        if (!opened) fatal("control socket: " + opened.error());
        control = std::move(opened).value();
    }
#endif

    // Before listen, so that a second launch reaches on_second_instance only once the app is set
    // up.
    if (Status ready = setup_app(app); !ready) fatal(ready.error());

    (*guard)->listen(
        [gtk, app](std::vector<std::string>, std::string) { gtk->run_on_main([app] { on_second_instance(app); }); });

    // Blocks until the loop ends; the exit code is kept while the clean-up below runs.
    const int code = gtk->run();
    // Outputs still being written lose their placeholder and partial sibling.
    remove_unfinished_outputs();
    // Reset by hand, because _Exit runs no destructors. The guard goes last, after the unfinished
    // outputs are removed, so that a new instance does not take over while this one is still
    // cleaning.
    control.reset();
    guard->reset();
    // Flushes every open output stream, which _Exit may leave unwritten.
    std::fflush(nullptr);
    // Web views and GTK need no orderly teardown at exit.
    std::_Exit(code);
}
