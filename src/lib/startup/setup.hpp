#pragma once
// The setup step the shell runs once on the main thread after creating the
// windows, and the window handlers it attaches.

#include "lib/app/app.hpp"
#include "lib/app/windows.hpp"

namespace corvalind {

Status setup_app(const AppHandle& app);

void handle_window_close_request(const AppHandle& app, std::string_view label, bool is_editor,
                                 platform::WindowEvent& event);
void hide_tray_on_blur(const AppHandle& app, platform::WindowEvent& event);

// The second launch's callback: arguments and working folder are not used.
void on_second_instance(const AppHandle& app);

// The trigger thread: the platform's input source posting to the main thread.
void start_trigger_thread(const AppHandle& app);

bool started_by_login_entry(const std::vector<std::string>& args);

}  // namespace corvalind
