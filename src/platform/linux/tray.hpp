#pragma once
// The tray on Linux: our own StatusNotifierItem over D-Bus while a
// StatusNotifierWatcher runs, a GtkStatusIcon (XEmbed tray) otherwise.
// Only main.cpp includes this.

#include <functional>
#include <string>
#include <string_view>

#include "platform/tray.hpp"

typedef struct _GtkWidget GtkWidget;

namespace corvalind::linux_platform {

// The GTK window of a label, or null.
using WindowLookup = std::function<GtkWidget*(std::string_view label)>;

class LinuxTrayHost final : public platform::TrayHost {
public:
    LinuxTrayHost(std::string identifier, WindowLookup find_window);

    std::optional<platform::TrayPicture> builtin_picture() override;
    Result<std::shared_ptr<platform::TrayIcon>> create_icon(const std::optional<platform::TrayPicture>& picture,
                                                            std::string_view tooltip,
                                                            platform::TrayEventHandler handler) override;
    Result<platform::Size> outer_size(std::string_view label) override;

private:
    std::string m_identifier;
    WindowLookup m_find_window;
};

}  // namespace corvalind::linux_platform
