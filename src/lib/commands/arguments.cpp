/*
 * Reads one named argument of a page's command out of its JSON and converts it strictly to the
 * wanted C++ type. Each read_argument overload is picked by its Arg type; it fetches the value
 * through member, checks the JSON type and copies the value out. The unsigned integer readers
 * share one range check, and the item reference builds on the 32-bit one. Each failure ends as a
 * text from invalid_args that names both key and command.
 */
#include "lib/commands/arguments.hpp"

#include <limits>

namespace corvalind {

namespace {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

// What a JSON value is, as the mismatch reasons name it.
std::string describe_found(const nlohmann::json& value) {
    // Scalars are quoted with their value, while containers are named only by kind, which keeps
    // the message short.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // The replace handler keeps a string with invalid UTF-8 from throwing while its error
            // is being written.
            return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "bytes";
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "nothing";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

// The member `key`, or the missing-key or bytes-payload failure.
Result<const nlohmann::json*> member(std::string_view command, const nlohmann::json& args, std::string_view key) {
    // The pointer answered on success refers into args, so args must outlive its use. A payload
    // that is neither bytes nor an object is reported as a missing key.
    if (args.is_binary())
        return error(invalid_args(command, key,
                                  "command " + std::string(command) + " expected a value for key " + std::string(key) +
                                      " but the IPC call used a bytes payload"));
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) return &*it;
    }
    return error(
        invalid_args(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

// An integer from 0 to `max`; fractions (3.0 included) and every other type are refused.
Result<std::uint64_t> read_unsigned(std::string_view command, const nlohmann::json& args, std::string_view key,
                                    std::uint64_t max, std::string_view expected) {
    auto found = CV_TRY(member(command, args, key));
    const nlohmann::json& value = *found;
    // Unsigned is tested first because is_number_integer is true for unsigned values too, and
    // reading one above the signed range as int64 would change it.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= max) return n;
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // The sign is tested before the cast, which would turn -1 into a huge positive number.
        if (n >= 0 && std::uint64_t(n) <= max) return std::uint64_t(n);
    } else {
        return error(invalid_args(command, key, invalid_type(value, expected)));
    }
    // Reached by integers out of range: 300 for an 8-bit argument gives "invalid value: integer
    // `300`, expected an unsigned 8-bit integer", whereas "7" in quotes fails above as an invalid
    // type.
    return error(
        invalid_args(command, key, "invalid value: " + describe_found(value) + ", expected " + std::string(expected)));
}

}  // namespace

Result<std::uint32_t> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::uint32_t> arg) {
    auto n = CV_TRY(
        read_unsigned(command, args, arg.key, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer"));
    // The range check has already bounded n, so the narrowing loses nothing.
    return std::uint32_t(n);
}

Result<std::uint8_t> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::uint8_t> arg) {
    auto n = CV_TRY(
        read_unsigned(command, args, arg.key, std::numeric_limits<std::uint8_t>::max(), "an unsigned 8-bit integer"));
    return std::uint8_t(n);
}

// Only the number is checked here; whether a path is registered under the id is not.
Result<ItemRef> read_argument(std::string_view command, const nlohmann::json& args, Arg<ItemRef> arg) {
    auto id = CV_TRY(read_argument(command, args, Arg<std::uint32_t>{arg.key}));
    return ItemRef{id};
}

Result<double> read_argument(std::string_view command, const nlohmann::json& args, Arg<double> arg) {
    auto found = CV_TRY(member(command, args, arg.key));
    // Integers pass as well, so 3 is read as 3.0.
    if (!found->is_number()) return error(invalid_args(command, arg.key, invalid_type(*found, "a number")));
    return found->get<double>();
}

Result<bool> read_argument(std::string_view command, const nlohmann::json& args, Arg<bool> arg) {
    auto found = CV_TRY(member(command, args, arg.key));
    // Nothing is coerced: 0, 1 and "true" are refused.
    if (!found->is_boolean()) return error(invalid_args(command, arg.key, invalid_type(*found, "a boolean")));
    return found->get<bool>();
}

Result<std::string> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::string> arg) {
    auto found = CV_TRY(member(command, args, arg.key));
    if (!found->is_string()) return error(invalid_args(command, arg.key, invalid_type(*found, "a string")));
    return found->get<std::string>();
}

// Accepts a value of any type, null included; only an absent key or a bytes payload fails.
Result<nlohmann::json> read_argument(std::string_view command, const nlohmann::json& args, Arg<nlohmann::json> arg) {
    auto found = CV_TRY(member(command, args, arg.key));
    return *found;
}

}  // namespace corvalind
