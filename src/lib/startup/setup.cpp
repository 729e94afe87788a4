/*
 * Brings the program up once its windows exist: it parks the wheel, attaches the window handlers,
 * starts the background work and decides whether the dashboard opens. Window handlers turn close
 * requests into hiding, or into an event for the editor. Trigger input is handled on a thread of
 * its own, and the resulting events are posted to the main thread.
 */
#include "lib/startup/setup.hpp"

#include <algorithm>
#include <thread>

#include "base/diagnostic_log.hpp"
#include "lib/app/state_snapshot.hpp"
#include "lib/app/trace.hpp"
#include "lib/app/windows.hpp"
#include "lib/failure/log.hpp"
#include "lib/settings/settings.hpp"
#include "lib/tray/tray_icon.hpp"
#include "lib/update/updater.hpp"
#include "lib/wheel/trigger.hpp"
#include "lib/wheel/wheel_drag_drop.hpp"
#include "lib/wheel/wheel_show_close.hpp"

namespace corvalind {

namespace {

constexpr int k_parked = -32000;

// Rewritten in place, never removed and re-added: a crash in between would
// leave the user without their login entry.
void renew_login_entry(platform::LoginSwitch* login) {
    if (!login) return;
    auto enabled = login->is_enabled();
    // A failed query is treated like a disabled entry, so this never switches on a login start
    // that is not known to be enabled.
    if (!enabled || !*enabled) return;
    (void)login->enable();
}

// The trigger as its input source drives it, noting in the trace when the
// source starts to listen: from then on no gesture is missed.
class TracedTriggerInput final : public platform::TriggerInput {
public:
    // Only a reference is kept, so the machine must outlive this wrapper.
    explicit TracedTriggerInput(platform::TriggerInput& machine) : m_machine(machine) {}
    bool key(TriggerKey key, bool down, bool injected, const TriggerInputs& inputs) override {
        return m_machine.key(key, down, injected, inputs);
    }
    void primary_press(TriggerPoint at) override { m_machine.primary_press(at); }
    void primary_release() override { m_machine.primary_release(); }
    void motion(TriggerPoint at, int drag_threshold) override { m_machine.motion(at, drag_threshold); }
    void listening() override { trace_note("trigger", "listening"); }

private:
    platform::TriggerInput& m_machine;
};

}  // namespace

void start_trigger_thread(const AppHandle& app) {
    if (!app.platform.run_trigger_source) return;
    // The thread is detached and nobody joins it, so it holds its own copy of app, as does each
    // posted event.
    std::thread([app] {
        auto sink = [app](const TriggerEvent& event) {
            app.shell().run_on_main([app, event] { handle_trigger_on_main_thread(app, event); });
        };
        TriggerMachine machine(sink);
        TracedTriggerInput input(machine);
        // The machine and its wrapper live on this thread's stack, so the source may use them only
        // until this call returns.
        const std::string failure = app.platform.run_trigger_source(input);
        // The program goes on without the gesture.
        append_log_line(failure);
    }).detach();
}

bool started_by_login_entry(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

Status setup_app(const AppHandle& app) {
    set_diagnostic_log(append_log_line);
    platform::Shell& shell = app.shell();

    // A missing wheel ends setup with an error, while the loop below merely skips windows that do
    // not exist.
    if (!shell.window_exists(window_label::wheel)) return error("the wheel window is missing");
    (void)shell.set_size(window_label::wheel, {420, 470});
    (void)shell.set_position(window_label::wheel, {k_parked, k_parked});

    emit_current_state(app);

    for (const char* label :
         {window_label::editor, window_label::toast, window_label::dashboard, window_label::tool, window_label::tray}) {
        if (!shell.window_exists(label)) continue;
        const bool is_editor = std::string_view(label) == window_label::editor;
        std::string owned = label;
        shell.add_window_event_handler(label, [app, owned, is_editor](platform::WindowEvent& e) {
            handle_window_close_request(app, owned, is_editor, e);
        });
    }
    // The tray window gets this second handler beside the close handler; each one looks at the
    // event kind and ignores the rest.
    if (shell.window_exists(window_label::tray))
        shell.add_window_event_handler(window_label::tray,
                                       [app](platform::WindowEvent& e) { hide_tray_on_blur(app, e); });
    shell.add_window_event_handler(window_label::wheel, wheel_window_event_closure(app));

    CV_TRY(build_tray_icon(app));
    start_trigger_thread(app);
    spawn_startup_update_check(app);

    renew_login_entry(app.platform.login);

    const bool autostart = app.args && started_by_login_entry(*app.args);
    // Kept aside before the first save replaces it.
    if (auto damaged = keep_damaged_settings()) append_log_line(*damaged);
    // The first run shows the dashboard even when started with --autostart. Saving the flag lets
    // later login starts stay quiet; settings that cannot be read count as a first run again.
    if (!setting_onboarded()) {
        show_dashboard(app);
        save_setting("onboarded", true);
    } else if (!autostart) {
        show_dashboard(app);
    }
    return {};
}

void handle_window_close_request(const AppHandle& app, std::string_view label, bool is_editor,
                                 platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::CloseRequested) return;
    // Set for the editor too: its window stays open and its page is told of the request instead.
    event.prevent_close = true;
    if (is_editor)
        (void)app.shell().emit_to_all("cv:editor-close", "null");
    else
        (void)app.shell().hide(label);
}

void hide_tray_on_blur(const AppHandle& app, platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::FocusLost) (void)app.shell().hide(window_label::tray);
}

void on_second_instance(const AppHandle& app) { show_dashboard(app); }

}  // namespace corvalind
