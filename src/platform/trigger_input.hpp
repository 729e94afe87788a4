#pragma once
// What the desktop's input source reports to the trigger: the primary
// button, pointer motion and the modifier keys, as they happen. The source
// lives in the platform layer; the gesture logic that hears it does not.

#include <cstdint>

namespace corvalind {

enum class TriggerKey : std::uint8_t { Shift, Ctrl, Alt, Escape, Other };

struct TriggerPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What the input source knows at the moment of an event.
struct TriggerInputs {
    TriggerPoint cursor;  // (0, 0) when it cannot be read
    bool primary_down_now = false;  // the system's own button state
    int drag_threshold = 8;  // larger of the two axes' drag distances
};

namespace platform {

// Called on the input source's own thread, one event at a time.
class TriggerInput {
public:
    virtual ~TriggerInput() = default;
    // Answers whether the event should be swallowed (Alt during a drag);
    // sources that cannot swallow ignore it.
    virtual bool key(TriggerKey key, bool down, bool injected, const TriggerInputs& inputs) = 0;
    virtual void primary_press(TriggerPoint at) = 0;
    virtual void primary_release() = 0;
    virtual void motion(TriggerPoint at, int drag_threshold) = 0;
    // The source hears the desktop from now on.
    virtual void listening() {}
};

}  // namespace platform
}  // namespace corvalind
