#pragma once
// Binds a typed command function to a call: reads each argument in the
// order given (the first failing read answers), looks item ids up, calls
// the function and turns its result into the JSON answer.

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/commands/arguments.hpp"
#include "lib/commands/dispatcher.hpp"

namespace corvalind::command_binding {

inline Result<Answer> to_answer(Status result) {
    CV_TRY(result);
    return Answer(nullptr);
}

template <class T>
Result<Answer> to_answer(Result<T> result) {
    CV_TRY(result);
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return result->has_value() ? Answer(**result) : Answer(nullptr);
    } else {
        return Answer(std::move(result).value());
    }
}

// Item ids become looked-up items; every other value passes unchanged.
template <class T>
Result<T> resolve(const AppHandle&, T&& value) {
    return std::forward<T>(value);
}

inline Result<ItemPath> resolve(const AppHandle& app, ItemRef&& ref) {
    auto path = CV_TRY(lookup_item_path_by_id(*app.state->lock(), ref.id));
    return ItemPath{ref.id, std::move(path)};
}

template <class F, class... Ts>
Result<Answer> call_with(const AppHandle& app, const CommandCall& call, F&& command, Arg<Ts>... args) {
    std::optional<Error> failure;
    [[maybe_unused]] auto read = [&](auto arg) -> std::optional<typename decltype(arg)::type> {
        if (failure) return std::nullopt;
        auto value = read_argument(call.command, call.args, arg);
        if (!value) {
            failure = std::move(value).take_error();
            return std::nullopt;
        }
        return std::move(value).value();
    };
    // A braced list is evaluated left to right: reads happen in the table's order.
    std::tuple<std::optional<Ts>...> values{read(args)...};
    if (failure) return std::move(*failure);

    return std::apply(
        [&](auto&... read_values) -> Result<Answer> {
            [[maybe_unused]] auto resolve_one = [&](auto& value) {
                using Resolved = decltype(resolve(app, std::move(*value)));
                if (failure) return std::optional<Resolved>();
                auto resolved = resolve(app, std::move(*value));
                if (!resolved) failure = Error{resolved.error()};
                return std::optional<Resolved>(std::move(resolved));
            };
            auto resolved = std::tuple{resolve_one(read_values)...};
            if (failure) return std::move(*failure);
            return std::apply([&](auto&... ready) { return to_answer(command(app, std::move(ready->value())...)); },
                              resolved);
        },
        values);
}

}  // namespace corvalind::command_binding
