#pragma once
// The main-thread side of the trigger: new wheels, mode changes and closes,
// kept apart by the wheel generation. Delayed work carries the generation
// it was started for and acts only while that is still current.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/wheel/trigger.hpp"

namespace corvalind {

inline constexpr std::uint64_t k_close_after_release_ms = 350;
inline constexpr std::uint64_t k_park_after_close_ms = 260;
// The longest a close waits for the page to draw itself cleared before it parks the window anyway.
inline constexpr std::uint64_t k_park_wait_max_ms = 3000;
inline constexpr std::uint64_t k_unentered_timeout_ms = 1500;
inline constexpr int k_ready_polls = 40;
inline constexpr int k_ready_poll_ms = 50;
inline constexpr int k_parked_position = -32000;

void handle_trigger_on_main_thread(const AppHandle& app, const TriggerEvent& event);
void schedule_wheel_close(const AppHandle& app, std::uint64_t delay_ms);
// The timers' bodies, on the main thread.
void close_wheel_if_current(const AppHandle& app, std::uint64_t generation);
void close_unentered_wheel(const AppHandle& app, std::uint64_t generation);
// Polls the page's readiness on a timer, then shows the wheel, ready or not.
void wait_for_wheel_page(const AppHandle& app, TriggerPoint point, int polls_left);
void show_wheel_at(const AppHandle& app, int x, int y);
void park_wheel_window_offscreen(const AppHandle& app);
// Shows the wheel placed by show_wheel_at once its page has drawn what the
// drag's entry sent it.
void reveal_opened_wheel(const AppHandle& app);
// Tells the page its wheel is on screen: its entrance and tone wait for it.
void announce_wheel_on_screen(const AppHandle& app);

// What the wheel page reports: its readiness, and its legend rectangle,
// kept only when it is plausible.
void mark_wheel_page_ready(const AppHandle& app);
void store_wheel_legend_rect(const AppHandle& app, double x, double y, double w, double h);

}  // namespace corvalind
