#pragma once
// Test seam: with CORVALIND_TRACE_FILE set, one JSON line per event sent to
// pages and per page call answered. Off otherwise.

#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app/answer.hpp"
#include "lib/base/result.hpp"

namespace corvalind {

bool trace_enabled();
void trace_event(std::string_view event, std::string_view target, std::string_view payload_json);
// {"loaded":label} once a window's page has finished loading.
void trace_page_loaded(std::string_view window);
void trace_call(std::string_view call, std::string_view window, const Result<Answer>& answer);

}  // namespace corvalind
