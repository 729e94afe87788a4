#pragma once
// What passes between the pages and the program: a page's message with the
// label of the window that sent it, the one answer it gets, and the record a
// request under the application's own scheme is answered with.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace corvalind {

// The value a page call answers with. Members keep the order they were
// written in: pages and tests read answers such as the dashboard state as
// exact JSON.
using Answer = nlohmann::ordered_json;

// Called exactly once, on the main thread or later from another thread.
using AnswerFn = std::function<void(Result<Answer>)>;

// A page's message with the label of the window that sent it.
using PageMessageHandler =
    std::function<void(const std::string& window, const nlohmann::json& message, AnswerFn answer)>;

enum class PageStatus { Served, NotFound, Failed };

struct PageResponse {
    PageStatus status = PageStatus::NotFound;
    std::string body;
    std::string content_type;
    std::string content_security_policy;  // empty for anything but an HTML page
    std::string error;  // why it failed
};

// Answers a request's path after the origin ("/wheel.html").
using PageServer = std::function<PageResponse(std::string_view path)>;

}  // namespace corvalind
