#pragma once
// Toasts: the one channel through which jobs report progress and results.
// The toast window is placed at the bottom centre of the monitor the user
// works on, filled through `cv:toast` and shown; result toasts hide
// themselves four seconds later unless a newer toast came meanwhile.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/progress.hpp"
#include "lib/app/app.hpp"

namespace corvalind {

// The payload of `cv:toast`, written with its keys in this order.
struct ToastPayload {
    std::optional<std::uint32_t> id;  // item id of the output for the Show link
    std::string msg;  // finished text in the interface language
    std::optional<std::uint32_t> pct;  // progress in percent; none for other toasts
    bool work = false;  // the job is still busy
};

enum class ToastHide {
    Stay,  // busy and progress toasts: kept until the next toast
    AfterDelay,  // result toasts
};

inline constexpr std::chrono::seconds k_toast_hide_delay{4};

std::string serialize_toast_payload(const ToastPayload& payload);

// Top-left corner, in physical pixels, of the 480 × 80 toast on a monitor:
// centred in the work area, 64 logical pixels above its bottom, kept at the
// left or top edge of a work area too small for it.
platform::Point toast_position(const platform::Monitor& monitor);

// Never fails; callable from any thread. Window work runs on the main thread.
void show_toast(const AppHandle& app, ToastPayload payload, ToastHide hide);

// What the hide thread does once its delay has passed: hides the toast
// window only while `generation` is still the newest toast's.
void hide_toast_if_current(const AppHandle& app, std::uint64_t generation);
std::uint64_t current_toast_generation();

// The toast window's shape: only the card the page drew (x, y, w, h and its
// corner radius in the page's logical pixels), so that without a compositor
// the rest of the 480 × 80 window never covers the desktop in black. Nothing
// for a card that is not a finite part of the window.
std::optional<platform::WindowShape> toast_window_shape(double scale, double x, double y, double w, double h,
                                                        double radius);
// Shapes the toast window after the card its page reports.
void apply_toast_card_rect(const AppHandle& app, double x, double y, double w, double h, double radius);

// fraction × 100 in single precision, truncated; negative and NaN give 0.
std::uint32_t progress_percent(float fraction);

// The tool jobs' progress: a busy toast with the message and the percentage.
ProgressCallback toast_progress_callback(const AppHandle& app, std::string message);

}  // namespace corvalind
