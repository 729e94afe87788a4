#pragma once
// The file manager over D-Bus (org.freedesktop.FileManager1.ShowItems), with
// the item's folder opened by xdg-open where no file manager answers; links
// go to xdg-open.

#include "platform/file_manager.hpp"

namespace corvalind::linux_platform {

class DbusFileManager : public platform::FileManager {
public:
    Status show_item(const std::filesystem::path& path) override;
    Status open_link(std::string_view link) override;
};

}  // namespace corvalind::linux_platform
