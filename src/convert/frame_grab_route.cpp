/*
 * Passes each first-frame grab to a process-wide replacement when one is set, else to
 * grab_first_frame_png, choosing anew on every call.
 */
#include "convert/frame_grab_route.hpp"

#include "media/frame_grab.hpp"

namespace corvalind {

namespace {

FrameGrabber& replacement_grabber() {
    static FrameGrabber grabber;
    return grabber;
}

}  // namespace

void set_frame_grabber(FrameGrabber grabber) { replacement_grabber() = std::move(grabber); }

Result<std::vector<std::uint8_t>> grab_first_frame_via_route(const std::filesystem::path& file) {
    if (const FrameGrabber& grabber = replacement_grabber()) return grabber(file);
    return grab_first_frame_png(file);
}

}  // namespace corvalind
