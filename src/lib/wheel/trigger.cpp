/*
 * Tracks the primary button, the drag distance and the modifier keys, and reports to the sink when
 * a wheel should open, change mode or close. Presses and motion only update the state; a modifier
 * going down during a drag sends an open event, while Escape or a release sends a close request if
 * the shown flag was set. The state is changed under the mutex, and the sink is called after it is
 * released.
 */
#include "lib/wheel/trigger.hpp"

#include <cstdlib>
#include <cstring>

namespace corvalind {

std::atomic<bool>& wheel_shown_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool read_accept_injected_env() {
    const char* value = std::getenv("CORVALIND_ACCEPT_INJECTED");
    return value && std::strcmp(value, "1") == 0;
}

TriggerMachine::TriggerMachine(Sink sink, std::function<bool()> accept_injected, std::atomic<bool>* shown)
    : m_sink(std::move(sink)), m_read_accept_injected(std::move(accept_injected)), m_shown(shown) {}

bool TriggerMachine::accept_injected() {
    std::call_once(m_accept_once, [this] { m_accept_injected = m_read_accept_injected && m_read_accept_injected(); });
    return m_accept_injected;
}

void TriggerMachine::test_threshold(State& s, TriggerPoint at, int threshold) {
    // The distance is tested per axis: with a threshold of 4, a move of (3, 3) starts no drag and
    // (4, 0) does. The differences are 64-bit so that extreme coordinates cannot overflow.
    if (!s.button_down || s.drag_started || !s.press) return;
    const std::int64_t dx = std::int64_t(at.x) - s.press->x, dy = std::int64_t(at.y) - s.press->y;
    if ((dx < 0 ? -dx : dx) >= threshold || (dy < 0 ? -dy : dy) >= threshold) s.drag_started = true;
}

bool TriggerMachine::key(TriggerKey key, bool down, bool injected, const TriggerInputs& in) {
    const bool modifier = key == TriggerKey::Shift || key == TriggerKey::Ctrl || key == TriggerKey::Alt;
    if (!modifier || (injected && !accept_injected())) {
        // A refused injected modifier also lands here and is ignored. The exchange lets one caller
        // claim the close, so Escape followed by a release sends a single request.
        if (key == TriggerKey::Escape && down && m_shown->exchange(false)) m_sink({0, 0, WheelMode::CloseRequest});
        return false;
    }

    const auto mode = WheelMode(std::uint8_t(key));  // Shift, Ctrl, Alt are 0, 1, 2
    const int index = int(key);
    std::optional<TriggerEvent> send;
    bool swallow = false;
    {
        std::lock_guard guard(m_mutex);
        State& s = m_state;
        if (!s.button_down) {
            if (!down) {
                s.held[index] = false;
                return false;
            }
            if (!in.primary_down_now) {
                // A modifier already down before the press counts as held, so it must be released
                // and tapped again during the drag.
                s.held[index] = true;
                return false;
            }
            // The press was missed (started before us): it begins here.
            s.press = in.cursor;
            s.button_down = true;
            s.drag_started = false;
            s.opened = false;
        }
        // After a missed press the start point equals the cursor, so with a positive threshold the
        // drag begins only on later movement.
        test_threshold(s, in.cursor, in.drag_threshold);
        if (!down) {
            s.held[index] = false;
        } else if (!s.held[index]) {
            s.held[index] = true;
            if (s.drag_started && (!s.opened || s.last_mode != mode)) {
                s.opened = true;
                s.last_mode = mode;
                send = TriggerEvent{in.cursor.x, in.cursor.y, mode};
            }
        }
        swallow = key == TriggerKey::Alt && s.button_down && s.drag_started;
    }
    if (send) {
        // Set before the sink runs, so a release arriving meanwhile finds something to close.
        m_shown->store(true);
        m_sink(*send);
    }
    return swallow;
}

void TriggerMachine::primary_press(TriggerPoint at) {
    std::lock_guard guard(m_mutex);
    m_state.press = at;
    m_state.button_down = true;
    m_state.drag_started = false;
    m_state.opened = false;
}

void TriggerMachine::primary_release() {
    {
        std::lock_guard guard(m_mutex);
        // The held keys stay as they are, since a modifier can outlast the button.
        m_state.press.reset();
        m_state.button_down = false;
        m_state.drag_started = false;
    }
    if (m_shown->exchange(false)) m_sink({0, 0, WheelMode::CloseRequest});
}

void TriggerMachine::motion(TriggerPoint at, int drag_threshold) {
    std::lock_guard guard(m_mutex);
    test_threshold(m_state, at, drag_threshold);
}

}  // namespace corvalind
