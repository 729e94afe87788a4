#pragma once
// The GTK clipboard. Files go out as x-special/gnome-copied-files ("copy",
// so a paste copies), text/uri-list and UTF-8 text; text as UTF-8 text.
// The clipboard manager may keep both after the program ends.

#include "platform/clipboard.hpp"
#include "platform/shell.hpp"

namespace corvalind::linux_platform {

class GtkClipboardWriter : public platform::Clipboard {
public:
    explicit GtkClipboardWriter(platform::Shell& shell) : m_shell(shell) {}
    Status set_files(const std::vector<std::filesystem::path>& paths) override;
    Status set_text(std::string_view utf8) override;

private:
    platform::Shell& m_shell;
};

}  // namespace corvalind::linux_platform
