/*
 * Routes one page message to the command dispatcher or the built-in runner, after checking that
 * the calling window is configured. Refusals and built-in results are answered before the function
 * returns, while a command's answer comes through the callback handed to the dispatcher. Each path
 * writes its trace entry first and then hands over the result.
 */
#include "lib/startup/page_calls.hpp"

#include "lib/app/trace.hpp"

namespace corvalind {

namespace {

std::string text_member(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Missing or null args become an empty object; a value of another kind is passed on unchanged.
nlohmann::json args_member(const nlohmann::json& message) {
    auto it = message.find("args");
    return it == message.end() || it->is_null() ? nlohmann::json::object() : *it;
}

}  // namespace

void route_page_message(const AppHandle& app, const std::string& window, const nlohmann::json& message,
                        const BuiltinCallRunner& builtins, AnswerFn answer) {
    // Only the six local pages may call at all.
    if (!find_window_definition(app.context->config, window)) {
        Result<Answer> refused = error("unknown window " + window);
        trace_call("", window, refused);
        answer(std::move(refused));
        return;
    }
    const std::string kind = message.is_object() ? text_member(message, "kind") : std::string();
    if (kind == "invoke") {
        std::string command = text_member(message, "cmd");
        // Takes over answer, so this branch must not use it afterwards. The trace comes first
        // because the result is then moved away.
        auto traced = [command, window, answer = std::move(answer)](Result<Answer> result) {
            trace_call(command, window, result);
            answer(std::move(result));
        };
        dispatch_command(app, CommandCall{window, command, args_member(message)}, std::move(traced));
        return;
    }
    if (kind == "builtin") {
        const std::string call = text_member(message, "call");
        // The refusal stands unless the table allows the call and a runner was supplied.
        Result<Answer> result = error(call + " not allowed");
        if (app.context->permissions.allows(call, window) && builtins)
            result = builtins(window, call, args_member(message));
        trace_call(call, window, result);
        answer(std::move(result));
        return;
    }
    Result<Answer> refused = error("malformed call");
    trace_call("", window, refused);
    answer(std::move(refused));
}

}  // namespace corvalind
