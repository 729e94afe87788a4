#pragma once
// The GTK folder chooser, shown without an owner window and without a
// nested loop: the asking thread waits for its answer while the main loop
// goes on.

#include "platform/folder_picker.hpp"
#include "platform/shell.hpp"

namespace corvalind::linux_platform {

class GtkFolderPicker : public platform::FolderPicker {
public:
    explicit GtkFolderPicker(platform::Shell& shell) : m_shell(shell) {}
    std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                     const std::filesystem::path& start) override;

private:
    platform::Shell& m_shell;
};

}  // namespace corvalind::linux_platform
