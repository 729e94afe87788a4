#pragma once
// An AppHandle over the recording shell and a fresh data folder.

#include <memory>

#include "lib/app/app.hpp"
#include "lib/wheel/backdrop.hpp"
#include "support/recording_clipboard.hpp"
#include "support/recording_desktop.hpp"
#include "support/recording_file_manager.hpp"
#include "support/recording_folder_picker.hpp"
#include "support/recording_shell.hpp"
#include "support/recording_terminal.hpp"
#include "support/temp_dir.hpp"

namespace corvalind::testing {

struct TestApp {
    TempDataDir data;
    RecordingShell shell;
    RecordingLoginSwitch login;
    RecordingFileManager file_manager;
    RecordingClipboard clipboard;
    RecordingFolderPicker folder_picker;
    RecordingTerminal terminal;
    RecordingDesktop desktop;
    AppHandle app;

    explicit TestApp(std::vector<std::string> args = {}) {
        app.platform.shell = &shell;
        app.platform.login = &login;
        app.platform.file_manager = &file_manager;
        app.platform.clipboard = &clipboard;
        app.platform.folder_picker = &folder_picker;
        app.platform.terminal = &terminal;
        app.platform.desktop = &desktop;
        app.state = make_shared_state(true);
        app.context = std::make_shared<const AppContext>(make_app_context(EmbeddedAssetTable{}, IconSource{}));
        app.args = std::make_shared<const std::vector<std::string>>(std::move(args));
    }

    // Timers a test left running find their wheel gone and do nothing;
    // backdrops still encoding are let finish while the shell exists.
    ~TestApp() {
        {
            auto s = app.state->lock();
            s->open = s->pending = false;
            s->generation += 1000;
        }
        wait_for_wheel_backdrops();
    }
};

}  // namespace corvalind::testing
