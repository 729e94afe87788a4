#pragma once
// The gesture that opens the wheel: primary button held, moved past the
// drag distance, then Shift, Ctrl or Alt tapped. Release and Esc end a
// shown wheel. Pure state; the input source lives in the platform layer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "lib/app/state.hpp"
#include "platform/trigger_input.hpp"

namespace corvalind {

struct TriggerEvent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    WheelMode mode = WheelMode::Formats;
    friend bool operator==(const TriggerEvent&, const TriggerEvent&) = default;
};

// True while a wheel was requested or is shown, so a release or Esc has
// something to close. Shared with the wheel code; only exchanged or stored.
std::atomic<bool>& wheel_shown_flag();

// CORVALIND_ACCEPT_INJECTED is exactly "1".
bool read_accept_injected_env();

class TriggerMachine final : public platform::TriggerInput {
public:
    using Sink = std::function<void(const TriggerEvent&)>;

    // `accept_injected` is asked once, at the first injected modifier.
    TriggerMachine(Sink sink, std::function<bool()> accept_injected = read_accept_injected_env,
                   std::atomic<bool>* shown = &wheel_shown_flag());

    // Answers whether the event should be swallowed (Alt during a drag);
    // sources that cannot swallow ignore it.
    bool key(TriggerKey key, bool down, bool injected, const TriggerInputs& inputs) override;
    void primary_press(TriggerPoint at) override;
    void primary_release() override;
    void motion(TriggerPoint at, int drag_threshold) override;

private:
    struct State {
        std::optional<TriggerPoint> press;
        bool button_down = false;
        bool drag_started = false;
        bool held[3] = {false, false, false};
        bool opened = false;
        WheelMode last_mode = WheelMode::Formats;
    };
    static void test_threshold(State& s, TriggerPoint at, int threshold);
    bool accept_injected();

    Sink m_sink;
    std::function<bool()> m_read_accept_injected;
    std::once_flag m_accept_once;
    bool m_accept_injected = false;
    std::atomic<bool>* m_shown;
    std::mutex m_mutex;
    State m_state;
};

}  // namespace corvalind
