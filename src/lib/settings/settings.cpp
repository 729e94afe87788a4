#include "lib/settings/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/atomic_writes.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_settings_file = "settings.json";
constexpr std::string_view k_damaged_settings_file = "settings.json.damaged";
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

std::optional<std::string> utf8_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// A well-formed document can still be deep enough to overflow the stack of a recursive copy or dump; the
// program's own files are never nested beyond a few levels.
constexpr std::size_t k_max_nesting = 64;
// Far above any file the program writes; a larger one reads as damaged.
constexpr std::uint64_t k_max_settings_bytes = 1 << 20;

// Whether the JSON text nests arrays and objects deeper than k_max_nesting (strings skipped, escapes honoured).
bool nested_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > k_max_nesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The parsed document when it is an object; discarded otherwise.
nlohmann::json parse_settings_object(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the file format has none.
    if (text.substr(0, k_byte_order_mark.size()) == k_byte_order_mark || nested_too_deep(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

SettingsMap settings_map_of(nlohmann::json object) {
    SettingsMap map;
    for (auto& [key, value] : object.items()) map.insert_or_assign(key, std::move(value));
    return map;
}

std::string read_settings_text() {
    std::string text;
    int err = 0;
    (void)read_whole_regular_file(data_dir() / k_settings_file, k_max_settings_bytes, text, err);  // empty unless read
    return text;
}

// One value read in place from the file; null when it is absent or the file is unusable.
nlohmann::json stored_setting(const char* key) {
    nlohmann::json document = parse_settings_object(read_settings_text());
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it == document.end() ? nlohmann::json() : std::move(*it);
}

bool stored_boolean_or_true(const char* key) {
    const nlohmann::json value = stored_setting(key);
    return value.is_boolean() ? value.get<bool>() : true;
}

}  // namespace

fs::path default_data_dir() {
    if (auto appdata = utf8_environment("APPDATA")) return fs::path(*appdata) / "Corvalind";
    // Relative XDG values are to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "Corvalind";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "Corvalind";
    return fs::path(".") / "Corvalind";
}

fs::path data_dir() {
    auto chosen = utf8_environment("CORVALIND_DATA_DIR");
    fs::path dir = chosen ? fs::path(*chosen) : default_data_dir();
    if (!dir.empty()) {
        std::error_code ignored;
        fs::create_directories(dir, ignored);
    }
    return dir;
}

SettingsMap parse_settings(std::string_view text) {
    nlohmann::json parsed = parse_settings_object(text);
    if (!parsed.is_object()) return {};
    return settings_map_of(std::move(parsed));
}

SettingsMap load_settings() {
    const std::string text = read_settings_text();
    return text.empty() ? SettingsMap{} : parse_settings(text);
}

bool setting_sounds() { return stored_boolean_or_true("sounds"); }

bool setting_suffix_out() { return stored_boolean_or_true("suffix_out"); }

std::string setting_theme() { return stored_setting("theme") == "classic" ? "classic" : "deck"; }

std::string setting_appearance() {
    const nlohmann::json value = stored_setting("appearance");
    if (value == "dark" || value == "light") return value.get<std::string>();
    return "device";
}

bool setting_onboarded() { return stored_setting("onboarded") == true; }

std::string serialize_settings(const SettingsMap& map) {
    // nlohmann::json keeps object keys in a std::map: ascending byte order.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object.dump();
}

namespace {

// Every read-modify-write of settings.json, whichever thread asks: two at once would each write back a map
// without the other's key.
std::mutex& settings_write_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The map a save starts from. A file there that cannot be read as settings is first moved aside, byte for byte,
// so that the user's choices stay recoverable instead of being replaced by a file that holds one key; `aside`
// then says whether that worked. Special files and folders are left to the write, which cannot replace them.
SettingsMap settings_to_update(const fs::path& file, std::optional<Status>& aside) {
    aside.reset();
    std::string text;
    int err = 0;
    const FileRead read = read_whole_regular_file(file, k_max_settings_bytes, text, err);
    if (read == FileRead::Read) {
        nlohmann::json document = parse_settings_object(text);
        if (document.is_object()) return settings_map_of(std::move(document));
        if (text.empty()) return {};
    } else if (read != FileRead::TooLarge) {
        return {};
    }
    const fs::path damaged = file.parent_path() / k_damaged_settings_file;
    if (std::rename(file.c_str(), damaged.c_str()) != 0)
        aside = error(os_error_text(errno));
    else
        aside = Status{};
    return {};
}

}  // namespace

std::optional<std::string> keep_damaged_settings() {
    std::lock_guard guard(settings_write_mutex());
    std::optional<Status> aside;
    (void)settings_to_update(data_dir() / k_settings_file, aside);
    if (!aside) return std::nullopt;
    if (!*aside) return "settings.json is damaged and could not be kept aside: " + aside->error();
    return "settings.json is damaged; it was kept as " + std::string(k_damaged_settings_file);
}

void save_setting(const std::string& key, nlohmann::json value) {
    std::lock_guard guard(settings_write_mutex());
    const fs::path file = data_dir() / k_settings_file;
    std::optional<Status> aside;
    SettingsMap map = settings_to_update(file, aside);
    if (aside && !*aside) return;  // kept as it is rather than overwritten
    map.insert_or_assign(key, std::move(value));
    std::string text;
    try {
        text = serialize_settings(map);
    } catch (const nlohmann::json::exception&) {
        return;  // a value that is no valid UTF-8 text: nothing is stored
    }
    (void)write_json_atomically(file, text);
}

Status write_json_atomically(const fs::path& path, const std::string& text) {
    return write_file_atomically(path, std::string_view(text));
}

}  // namespace corvalind
