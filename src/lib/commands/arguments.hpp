#pragma once
// Reading a page call's arguments by key, with the argument error texts:
// "invalid args `k` for command `c`: <reason>".

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "lib/app/state.hpp"

namespace corvalind {

// An item id of `S`, looked up once every argument has been read.
struct ItemRef {
    std::uint32_t id = 0;
};

// The argument with key `key` of one command, read as T.
template <class T>
struct Arg {
    using type = T;
    std::string_view key;
};

inline constexpr Arg<std::uint32_t> u32(std::string_view key) { return {key}; }
inline constexpr Arg<std::uint8_t> u8(std::string_view key) { return {key}; }
inline constexpr Arg<double> real(std::string_view key) { return {key}; }
inline constexpr Arg<bool> flag(std::string_view key) { return {key}; }
inline constexpr Arg<std::string> text(std::string_view key) { return {key}; }
inline constexpr Arg<nlohmann::json> any(std::string_view key) { return {key}; }
inline constexpr Arg<ItemRef> item(std::string_view key) { return {key}; }

// `args` is what the page passed; a JSON binary value stands for a raw byte body.
Result<std::uint32_t> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::uint32_t> arg);
Result<std::uint8_t> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::uint8_t> arg);
Result<double> read_argument(std::string_view command, const nlohmann::json& args, Arg<double> arg);
Result<bool> read_argument(std::string_view command, const nlohmann::json& args, Arg<bool> arg);
Result<std::string> read_argument(std::string_view command, const nlohmann::json& args, Arg<std::string> arg);
Result<nlohmann::json> read_argument(std::string_view command, const nlohmann::json& args, Arg<nlohmann::json> arg);
Result<ItemRef> read_argument(std::string_view command, const nlohmann::json& args, Arg<ItemRef> arg);

}  // namespace corvalind
