#pragma once
// The application handle that commands, jobs and handlers hold: the platform
// services, the shared state and the configuration record. Cheap to copy.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "lib/app/state.hpp"
#include "platform/shell.hpp"

namespace corvalind {

namespace platform {
class Clipboard;
class Desktop;
class FileManager;
class FolderPicker;
class Terminal;
class TrayHost;
class TriggerInput;
}  // namespace platform

struct PlatformServices {
    platform::Shell* shell = nullptr;
    platform::LoginSwitch* login = nullptr;
    platform::TrayHost* tray = nullptr;
    platform::FileManager* file_manager = nullptr;
    platform::Clipboard* clipboard = nullptr;
    platform::FolderPicker* folder_picker = nullptr;
    platform::Terminal* terminal = nullptr;
    platform::Desktop* desktop = nullptr;
    // Body of the trigger thread: feeds the gesture logic with the desktop's
    // input until the process ends; answers a failure text when it cannot.
    std::function<std::string(platform::TriggerInput& input)> run_trigger_source;
};

struct AppHandle {
    PlatformServices platform;
    std::shared_ptr<SharedState> state;
    std::shared_ptr<const AppContext> context;
    std::shared_ptr<const std::vector<std::string>> args;  // the command line, program name excluded

    platform::Shell& shell() const { return *platform.shell; }
};

}  // namespace corvalind
