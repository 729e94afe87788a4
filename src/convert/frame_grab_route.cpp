#include "convert/frame_grab_route.hpp"

namespace corvalind {

namespace {

FrameGrabber& current_grabber() {
    static FrameGrabber grabber;
    return grabber;
}

}  // namespace

void set_frame_grabber(FrameGrabber grabber) { current_grabber() = std::move(grabber); }

Result<std::vector<std::uint8_t>> grab_first_frame_via_route(const std::filesystem::path& file) {
    const FrameGrabber& grabber = current_grabber();
    if (!grabber) return error("ffmpeg decode failed");
    return grabber(file);
}

}  // namespace corvalind
