#pragma once
// The trigger's input source on X11: XInput2 raw events on the root window,
// on a display connection of the trigger thread's own. Raw events keep
// arriving while a drag source holds its grabs; nothing is grabbed here.

#include <string>

#include "platform/trigger_input.hpp"

namespace corvalind::linux_platform {

// Body of the trigger thread: feeds `input` until the process ends. Returns
// only on failure, with its text.
std::string run_trigger_x11(platform::TriggerInput& input, int drag_threshold);

// The desktop's drag distance (GTK's setting), read on the main thread.
int desktop_drag_threshold();

}  // namespace corvalind::linux_platform
