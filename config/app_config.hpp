#pragma once
// The configuration record the program carries as literal data.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/embedded_assets.hpp"

namespace corvalind {

struct WindowDefinition {
    std::string label;
    std::string page;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> x;
    std::optional<double> y;
    bool create_at_start = true;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool accept_first_mouse = false;
    bool drag_drop_enabled = true;
    std::optional<std::string> browser_args;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    std::string content_security_policy;
    std::string front_end_dist;
    std::string dev_url;
    std::vector<std::string> bundle_icons;
    nlohmann::ordered_json plugin_settings;  // {"updater": UpdaterSettings}

    // Settings of one plugin, or nothing when the record has none for it.
    std::optional<nlohmann::ordered_json> plugin(const std::string& name) const;
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release tag, empty for a release

    static Result<SemanticVersion> parse(std::string_view text);
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return b < a; }
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) = default;
    std::string to_string() const;
};

struct AppPackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string short_name;
};

struct RgbaImage {
    std::vector<std::uint8_t> bytes;  // width * height * 4, R G B A, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What the platform hands back when it loads the program's icon: the colour
// picture and its mask, both 32-bit pixels blue-green-red-alpha, top row first.
struct IconBitmaps {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_read = 0;  // rows the colour read delivered
    std::optional<std::vector<std::uint8_t>> colour;  // absent: monochrome icon
    std::vector<std::uint8_t> mask;
};

// Platform seam: the large-icon metric and the icon load at a size.
struct IconSource {
    std::function<std::pair<int, int>()> large_icon_metric;
    std::function<Result<IconBitmaps>(int width, int height)> load;
};

// Which of the shell's built-in page calls each window may make.
struct CommandPermissionTable {
    std::map<std::string, std::set<std::string>> allowed;  // call -> window labels
    bool allows(const std::string& call, const std::string& window) const;
};

struct AppContext {
    AppConfiguration config;
    std::unique_ptr<EmbeddedAssetTable> assets;
    std::optional<RgbaImage> default_window_icon;
    AppPackageInfo package_info;
    CommandPermissionTable permissions;
};

// The labels of the six window rows: what the core, the shell and the pages
// name each window by.
namespace window_label {
inline constexpr const char* wheel = "wheel";
inline constexpr const char* dashboard = "dashboard";
inline constexpr const char* editor = "editor";
inline constexpr const char* tool = "tool";
inline constexpr const char* toast = "toast";
inline constexpr const char* tray = "tray";
}  // namespace window_label

// The six window rows, in creation order.
std::vector<WindowDefinition> window_table();
const WindowDefinition* find_window_definition(const AppConfiguration& config, std::string_view label);

// A metric of 0 or below becomes 32.
int icon_dimension_from_metric(int metric);

// Colour and mask bitmaps to the RGBA picture (alpha from the mask when the
// colour has none at all, then blue/red swapped).
Result<RgbaImage> icon_rgba_from_bitmaps(IconBitmaps bitmaps);

std::optional<RgbaImage> load_default_window_icon(const IconSource& source);

CommandPermissionTable build_permission_table();

AppContext build_app_context(EmbeddedAssetTable assets, const IconSource& icons);
AppContext make_app_context(EmbeddedAssetTable assets, const IconSource& icons);

// Builds the context on a thread of its own with an 8 MiB stack.
Result<AppContext> make_app_context_on_large_stack(EmbeddedAssetTable assets, const IconSource& icons);

}  // namespace corvalind
