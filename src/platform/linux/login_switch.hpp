#pragma once
// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart),
// the suffix added only when the identifier lacks it.

#include <filesystem>
#include <string>

#include "platform/shell.hpp"

namespace corvalind::linux_platform {

class XdgLoginSwitch final : public platform::LoginSwitch {
public:
    XdgLoginSwitch(std::string identifier, std::string app_name, std::filesystem::path program);

    Result<bool> is_enabled() override;
    // Writes the entry whole through a sibling and moves it into place, so
    // renewing an existing entry never leaves a moment without one.
    Status enable() override;
    Status disable() override;

    std::filesystem::path entry_path() const;

private:
    std::string m_identifier;
    std::string m_app_name;
    std::filesystem::path m_program;
};

// The running program's own path.
std::filesystem::path current_program_path();

// The Exec value that starts `program` with --autostart, quoted by the
// desktop-entry rules; an error for a path no entry can carry.
Result<std::string> autostart_exec_line(const std::filesystem::path& program);

}  // namespace corvalind::linux_platform
