#pragma once
// x-terminal-emulator (Debian's choice of terminal), else xterm, started in
// the folder as an argument vector, never through a shell.

#include "platform/terminal.hpp"

namespace corvalind::linux_platform {

class SpawnedTerminal : public platform::Terminal {
public:
    Status open_terminal(const std::filesystem::path& folder) override;
};

}  // namespace corvalind::linux_platform
