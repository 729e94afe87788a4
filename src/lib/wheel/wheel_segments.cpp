/*
 * Turns the state's mode, family and targets into the segment list the wheel page draws, and keeps
 * the window's shape in step with it. A rebuild first writes labels, look and lifted segment into
 * the state, then sends a payload made from that state, then reshapes the window from the same
 * fields. Payload and shape agree because the state stays locked throughout.
 */
#include "lib/wheel/wheel_segments.hpp"

#include <nlohmann/json.hpp>

#include "lib/messages/catalogue.hpp"
#include "lib/settings/settings.hpp"
#include "lib/tools/tool_table.hpp"
#include "lib/wheel/families.hpp"
#include "lib/wheel/wheel_geometry.hpp"

namespace corvalind {

namespace {

// A family without a catalogue key shows under its own id; a key that names a parameter gets the
// value filled in.
std::string family_display_name(std::string_view family) {
    const CatalogueRef ref = family_display_ref(family);
    if (ref.key.empty()) return std::string(family);
    if (ref.param_name.empty()) return std::string(translate_key(ref.key));
    return translate_with_params(ref.key, {{ref.param_name, ref.param_value}});
}

// Per segment, whether a drop on it opens a window first (the page's "Open").
nlohmann::json segments_opening_a_window(const AppState& s) {
    auto opens = nlohmann::json::array();
    for (const std::string& label : s.segs) {
        // Rows are looked up only in Tools mode. In other modes, and for a label without a row,
        // the entry is false, so entry i still belongs to s.segs[i].
        const ToolRow* row = s.mode == WheelMode::Tools ? find_tool_row(s.family, label) : nullptr;
        opens.push_back(row != nullptr && opens_window(*row));
    }
    return opens;
}

}  // namespace

std::string wheel_note_text(std::string_view note_key, std::string_view family) {
    if (note_key.empty()) return {};
    if (note_key == "note.alt") return translate_with_params(note_key, {{"fam", family_display_name(family)}});
    return std::string(translate_key(note_key));
}

std::string wheel_segments_payload(const AppState& s, std::string_view note) {
    nlohmann::ordered_json payload;
    payload["segs"] = serialize_segment_labels(s.segs);
    payload["opens"] = segments_opening_a_window(s);
    payload["mode"] = wheel_mode_name(s.mode);
    payload["note"] = note;
    payload["name"] = s.name;
    payload["family"] = s.family;
    payload["size"] = s.size;
    payload["count"] = s.count;
    // Invalid UTF-8 in a label or name becomes U+FFFD; the default strict handler would throw.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void update_wheel_window_shape(const AppHandle& app, const AppState& s) {
    // An unreadable scale counts as 1.0, one physical pixel per logical one.
    auto scale = app.shell().scale_factor(window_label::wheel);
    (void)app.shell().set_window_shape(
        window_label::wheel,
        wheel_window_shape(scale.value_or(1.0), s.legend_rect, s.deck, s.segs.size(), s.lifted_segment));
}

void build_and_emit_wheel_segments(const AppHandle& app, AppState& s, const std::string& event) {
    WheelSegmentChoice choice = choose_wheel_segments(s.mode, s.family, s.targets);
    const std::string note = wheel_note_text(choice.note_key, s.family);
    s.segs = std::move(choice.segs);
    // Read afresh, so a look switched in the dashboard applies from this rebuild on.
    s.deck = setting_theme() == "deck";
    // The old index pointed into the replaced list; -1 lifts no card.
    s.lifted_segment = -1;
    // Without a window the state still holds the new list.
    if (!app.shell().window_exists(window_label::wheel)) return;
    (void)app.shell().emit_to_all(event, wheel_segments_payload(s, note));
    // A GTK drag icon stays above the raised wheel by itself: nothing to raise here.
    update_wheel_window_shape(app, s);
}

}  // namespace corvalind
