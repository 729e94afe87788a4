#pragma once
// Test seam: with CORVALIND_TRACE_FILE set, one JSON line per event sent to
// pages and per page call answered, each ending with "t_us": the steady
// clock's microseconds when it was written. Off otherwise.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/page_bridge.hpp"

namespace corvalind {

bool trace_enabled();
void trace_event(std::string_view event, std::string_view target, std::string_view payload_json);
// {"loaded":label} once a window's page has finished loading.
void trace_page_loaded(std::string_view window);
// {"shown":label,"painted":…} when a concealed window comes on screen,
// painted false when its page had not drawn in time.
void trace_window_shown(std::string_view window, bool painted);
// {key:value}: a moment tests wait for ({"trigger":"listening"}).
void trace_note(std::string_view key, std::string_view value);
// {"drop":{"x":…,"y":…} or null,"index":…,"dispatched":…} for each drop on the wheel.
void trace_wheel_drop(const std::optional<std::pair<std::int32_t, std::int32_t>>& point, std::int32_t index,
                      bool dispatched);
void trace_call(std::string_view call, std::string_view window, const Result<Answer>& answer);

}  // namespace corvalind
