#pragma once
// The blurred picture behind the wheel: the screen area the wheel covers,
// shrunk to a quarter and sent to the page as a JPEG data URL.

#include "lib/app/app.hpp"

namespace corvalind {

// Starts the backdrop encode on the pool with the capture taken before the window moved.
void start_wheel_backdrop(const AppHandle& app, platform::ScreenCapture capture);

// Blocks until every backdrop encode started so far has sent its picture
// (or failed): the shell they send through must outlive them.
void wait_for_wheel_backdrops();

// The event's payload text: "data:image/jpeg;base64,…", or an error.
Result<std::string> wheel_backdrop_data_url(const platform::ScreenCapture& capture);

}  // namespace corvalind
