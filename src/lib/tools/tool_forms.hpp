#pragma once
// The parameter forms of the tools that ask before they run. An empty form
// means the tool runs at once, without the tool window.

#include "lib/messages/catalogue.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvalind {

// A default or maximum: null, a number or a text.
using ToolFieldValue = std::variant<std::monostate, double, std::string>;

// One form field. Absent members are left out of the JSON; `default_value`
// and `max` may also be present as null.
struct ToolField {
    std::string key;  // the parameter name the value comes back under
    std::string label;  // already in the interface language
    std::string kind;  // "select", "range", "number", "time" or "text"
    std::optional<std::vector<std::string>> options;
    std::optional<ToolFieldValue> default_value;
    std::optional<double> min;
    std::optional<ToolFieldValue> max;
    std::optional<double> step;
    std::optional<std::string> unit;
    std::optional<std::string> placeholder;
    bool optional = false;
};

// The form of `tool` (the wheel's label, matched exactly) for files of
// `family`; `duration` (seconds, absent as 0) bounds the time fields.
std::vector<ToolField> build_tool_fields(std::string_view tool, std::string_view family, std::optional<double> duration,
                                         Language language);
std::vector<ToolField> build_tool_fields(std::string_view tool, std::string_view family,
                                         std::optional<double> duration);

// A "time" field: minimum 0, maximum the larger of `value` and `duration`,
// null where not finite, step 0.1 s.
ToolField build_time_field(std::string_view key, std::string label, double value, double duration);

nlohmann::ordered_json tool_field_json(const ToolField& field);
nlohmann::ordered_json tool_fields_json(const std::vector<ToolField>& fields);

}  // namespace corvalind
