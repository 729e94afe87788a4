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
        if (fail_create) return error("no tray");
        created_with = picture;
        created_tooltip = std::string(tooltip);
        handler = std::move(on_event);
        icon = std::make_shared<RecordingTrayIcon>();
        return std::shared_ptr<platform::TrayIcon>(icon);
    }
    Result<platform::Size> outer_size(std::string_view) override {
        if (!window_size) return error("no size");
        return *window_size;
    }
    Result<std::optional<platform::WorkArea>> work_area_at(double, double) override {
        if (monitor_query_fails) return error("no monitors");
        return area_at_point;
    }
    Result<std::optional<platform::WorkArea>> primary_work_area() override { return primary_area; }

    std::optional<platform::TrayPicture> builtin = platform::TrayPicture{1, 1, {1, 2, 3, 4}};
    bool fail_create = false;
    bool monitor_query_fails = false;
    std::optional<platform::Size> window_size = platform::Size{264, 342};
    std::optional<platform::WorkArea> area_at_point;
    std::optional<platform::WorkArea> primary_area;

    std::optional<platform::TrayPicture> created_with;
    std::string created_tooltip;
    platform::TrayEventHandler handler;
    std::shared_ptr<RecordingTrayIcon> icon;
};

}  // namespace corvalind::testing
