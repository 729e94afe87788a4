/*
 * Imitates the tray in memory: the host keeps the picture, tooltip and event handler it was given
 * and hands out an icon that logs later picture changes. A test plays the user by calling
 * `handler`, and reads the log through `icon`.
 */
#pragma once
// A tray service that records what the core asks of it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace corvalind::testing {

class RecordingTrayIcon : public platform::TrayIcon {
public:
    Status set_picture(const platform::TrayPicture& picture) override {
        pictures.push_back(picture);
        return {};
    }
    std::vector<platform::TrayPicture> pictures;
};

class RecordingTrayHost : public platform::TrayHost {
public:
    std::optional<platform::TrayPicture> builtin_picture() override { return builtin; }
    Result<std::shared_ptr<platform::TrayIcon>> create_icon(const std::optional<platform::TrayPicture>& picture,
                                                            std::string_view tooltip,
                                                            platform::TrayEventHandler on_event) override {
        // Leaves before anything is stored, so the recorded fields keep the values of the last
        // successful call.
        if (fail_create) return error("no tray");
        created_with = picture;
        created_tooltip = std::string(tooltip);
        handler = std::move(on_event);
        icon = std::make_shared<RecordingTrayIcon>();
        // Host and caller share ownership, so a test can still inspect the icon after the caller
        // has dropped it.
        return std::shared_ptr<platform::TrayIcon>(icon);
    }
    Result<platform::Size> outer_size(std::string_view) override {
        if (!window_size) return error("no size");
        return *window_size;
    }

    std::optional<platform::TrayPicture> builtin = platform::TrayPicture{1, 1, {1, 2, 3, 4}};
    bool fail_create = false;
    // Reset it to make outer_size() fail; the label asked about plays no part.
    std::optional<platform::Size> window_size = platform::Size{264, 342};

    std::optional<platform::TrayPicture> created_with;
    std::string created_tooltip;
    platform::TrayEventHandler handler;
    std::shared_ptr<RecordingTrayIcon> icon;
};

}  // namespace corvalind::testing
