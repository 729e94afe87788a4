#pragma once
// One message from a page (or from the control socket on a window's
// behalf): a program command, or one of the shell's built-in calls, which
// the permission table must allow for the calling window.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/commands/dispatcher.hpp"

namespace corvalind {

// Runs an allowed built-in call ("window.start_dragging", …) for a window.
using BuiltinCallRunner =
    std::function<Result<Answer>(const std::string& window, const std::string& call, const nlohmann::json& args)>;

// message: {"kind":"invoke","cmd":…,"args":{…}} or {"kind":"builtin","call":…,"args":{…}}.
// The answer is traced and given exactly once.
void route_page_message(const AppHandle& app, const std::string& window, const nlohmann::json& message,
                        const BuiltinCallRunner& builtins, AnswerFn answer);

}  // namespace corvalind
