/*
 * Carries a file drag through the wheel: Enter classifies the first path and builds the segments,
 * Over and Leave keep the highlight and the lifted card in step with the pointer, and Drop turns
 * the last position into a segment index for the dispatch. The handlers share the locked app
 * state. The entered_with_paths flag, set by Enter and consumed by Drop, ties a drop to its wheel,
 * while lifted_segment remembers which card the window outline was last cut for.
 */
#include "lib/wheel/wheel_drag_drop.hpp"

#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "lib/app/trace.hpp"
#include "lib/wheel/families.hpp"
#include "lib/wheel/hit_test.hpp"
#include "lib/wheel/segment_dispatch.hpp"
#include "lib/wheel/wheel_segments.hpp"
#include "lib/wheel/wheel_show_close.hpp"

namespace corvalind {

namespace {

std::string first_item_name(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // The name goes into the shared state as text, so an empty one (a path ending in a separator)
    // or invalid UTF-8 is replaced by a plain word.
    if (name.empty() || !is_valid_utf8(name)) return "file";
    return name;
}

// What the file system says of each path itself: a folder's contents are
// not added, a path that cannot be read adds nothing.
std::uint64_t total_item_size(const std::vector<std::filesystem::path>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) total += size;
    }
    return total;
}

double window_scale(platform::Shell& shell) {
    // The result is used as a divisor, so a missing, zero, negative or non-finite scale falls back
    // to 1.
    auto scale = shell.scale_factor(window_label::wheel);
    return scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
}

std::int32_t segment_under(const AppState& s, double x, double y, double scale) {
    // Event positions are in physical pixels and the hit test wants logical ones: at scale 1.5 the
    // point (315, 150) becomes (210, 100).
    return wheel_segment_at(s.segs.size(), x / scale, y / scale, s.deck);
}

std::string highlight_payload(const AppState& s, std::int32_t idx) {
    nlohmann::ordered_json payload;
    payload["idx"] = idx;
    payload["label"] = idx >= 0 && std::size_t(idx) < s.segs.size() ? s.segs[std::size_t(idx)] : std::string();
    // Invalid UTF-8 in a label is written as replacement characters; the default handler would
    // throw.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void on_enter(const AppHandle& app, const platform::DragDropEvent& event) {
    {
        auto s = app.state->lock();
        // The family and segments of an open wheel never change on a later Enter.
        if (s->open) return;
        if (!event.paths.empty()) {
            // The first path alone decides family, targets and name; the others add to count and
            // size.
            const auto& first = event.paths.front();
            DraggedFamily family = classify_dragged_path(first);
            s->pending = false;
            s->open = true;
            s->entered_with_paths = true;
            s->targets = std::move(family.targets);
            s->family = std::move(family.family);
            s->name = first_item_name(first);
            // Held at the 32-bit maximum, since a plain cast would wrap to a small number.
            s->count = event.paths.size() > std::numeric_limits<std::uint32_t>::max()
                           ? std::numeric_limits<std::uint32_t>::max()
                           : std::uint32_t(event.paths.size());
            s->size = total_item_size(event.paths);
            // Ends the timer that would close a wheel the drag never entered.
            s->generation += 1;
            // Runs after the fields above are filled and with the lock still held, as it is handed
            // the state itself.
            build_and_emit_wheel_segments(app, *s, "cv:wheel-open");
            reveal_opened_wheel(app);
            return;
        }
    }
    // Reached by an Enter without paths on a wheel that is not open; the lock has been released by
    // the end of the block.
    schedule_wheel_close(app, 0);
}

void on_over(const AppHandle& app, const platform::DragDropEvent& event) {
    auto s = app.state->lock();
    if (!s->open || !app.shell().window_exists(window_label::wheel)) return;
    // The highlight is sent on every Over, but the window outline is rebuilt only when the lifted
    // card changes. The ring has no lifted card and skips that step.
    const std::int32_t idx = segment_under(*s, event.x, event.y, window_scale(app.shell()));
    (void)app.shell().emit_to_all("cv:wheel-seg", highlight_payload(*s, idx));
    // The lifted card moves out of the old outline.
    if (s->deck && idx != s->lifted_segment) {
        s->lifted_segment = idx;
        update_wheel_window_shape(app, *s);
    }
}

void on_leave(const AppHandle& app) {
    if (!app.shell().window_exists(window_label::wheel)) return;
    (void)app.shell().emit_to_all("cv:wheel-seg", R"({"idx":-1,"label":""})");
    auto s = app.state->lock();
    // An outline with no card lifted is left alone, so a repeated Leave does not rebuild it.
    if (s->deck && s->lifted_segment != -1) {
        s->lifted_segment = -1;
        update_wheel_window_shape(app, *s);
    }
}

void on_drop(const AppHandle& app, const platform::DragDropEvent& event) {
    // The order matters: the drop point and the segment depend on the window, so they are taken
    // before the close is scheduled. The close is requested even when the drop yields no index,
    // and a drop between segments passes -1, which the dispatch ignores.
    const std::optional<std::int32_t> index = take_wheel_drop(app, event);
    schedule_wheel_close(app, 0);
    if (index) dispatch_wheel_selection(app, event.paths, *index);
}

}  // namespace

// Not tested against `open`: the button release may already have asked for
// the close, and the drop must still run on the labels last built.
std::optional<std::int32_t> take_wheel_drop(const AppHandle& app, const platform::DragDropEvent& event) {
    std::int32_t idx = -1;
    bool entered = false;
    std::optional<std::pair<std::int32_t, std::int32_t>> traced_point;
    {
        auto s = app.state->lock();
        entered = s->entered_with_paths;
        // Cleared on the first drop, so a second one without a new Enter starts nothing.
        s->entered_with_paths = false;
        platform::Shell& shell = app.shell();
        if (entered && shell.window_exists(window_label::wheel)) {
            const double scale = window_scale(shell);
            std::optional<ScreenPoint> origin;
            // The live window position is preferred; the stored wheel_pos stands in when the shell
            // gives none. With neither, drop_point keeps its earlier value but the segment is
            // still looked up.
            if (auto outer = shell.outer_position(window_label::wheel))
                origin = ScreenPoint{outer->x, outer->y};
            else
                origin = s->wheel_pos;
            if (origin) {
                // Both parts are physical pixels, so no scale is applied here: origin (100, 200)
                // plus event (315.7, 150) gives (415, 350).
                s->drop_point = ScreenPoint{saturating_int32(double(origin->x) + event.x),
                                            saturating_int32(double(origin->y) + event.y)};
                traced_point = std::pair{s->drop_point->x, s->drop_point->y};
            }
            idx = segment_under(*s, event.x, event.y, scale);
        }
    }
    // Traced after the lock is released, and also for a drop that is about to be rejected.
    trace_wheel_drop(traced_point, idx, entered);
    // A drop without an Enter of this wheel (a stray drag) starts nothing.
    if (!entered) return std::nullopt;
    return idx;
}

std::int32_t saturating_int32(double value) {
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (value >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (value <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

std::optional<platform::DragDropEvent> convert_wheel_window_event(const platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::DragDrop) return std::nullopt;
    return event.drag;
}

void handle_wheel_drag_drop(const AppHandle& app, const platform::DragDropEvent& event) {
    switch (event.kind) {
        case platform::DragDropKind::Enter:
            on_enter(app, event);
            break;
        case platform::DragDropKind::Over:
            on_over(app, event);
            break;
        case platform::DragDropKind::Leave:
            on_leave(app);
            break;
        case platform::DragDropKind::Drop:
            on_drop(app, event);
            break;
    }
}

platform::WindowEventHandler wheel_window_event_closure(const AppHandle& app) {
    // The handler holds its own copy of the app handle, so it does not depend on the caller's
    // reference staying alive.
    return [app](platform::WindowEvent& event) {
        if (auto drag = convert_wheel_window_event(event)) handle_wheel_drag_drop(app, *drag);
    };
}

}  // namespace corvalind
