#include "lib/wheel/backdrop.hpp"

#include <thread>

namespace corvalind {

Result<std::string> wheel_backdrop_data_url(const platform::ScreenCapture&) {
    return error("no JPEG encoder yet");
}

void start_wheel_backdrop(const AppHandle& app, platform::ScreenCapture capture) {
    std::thread([app, capture = std::move(capture)] {
        auto url = wheel_backdrop_data_url(capture);
        if (url) (void)app.shell().emit_to_all("cv:wheel-backdrop", nlohmann::json(*url).dump());
    }).detach();
}

}  // namespace corvalind
