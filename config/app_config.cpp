/*
 * Assembles the application context from literal settings, the embedded asset table and the
 * platform's icon, and holds the version parsing and icon pixel conversion this needs. The
 * large-stack entry point starts a thread that goes through make_app_context to build_app_context,
 * then hands the finished context back to the caller. An icon that cannot be loaded or converted
 * leaves that field empty and the build goes on, while an exception during the build becomes an
 * error result.
 */
#include "config/app_config.hpp"

#include <pthread.h>

#include <charconv>
#include <cstring>
#include <exception>

#include "config/build_settings.hpp"

namespace corvalind {

namespace {

// connect-src replaces default-src for fetches, so 'self' is not inherited there: pages can
// connect only to the two ipc sources listed.
constexpr const char* k_content_security_policy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src ipc: "
    "http://ipc.localhost";

constexpr const char* k_description =
    "Corvalind \xE2\x80\x94 offline file conversion, tools, and actions from a floating file wheel";

nlohmann::ordered_json updater_settings() {
    nlohmann::ordered_json updater;
    updater["endpoints"] =
        nlohmann::ordered_json::array({std::string("https://") + build::update_host + "/api/update/latest.json"});
    updater["pubkey"] = build::update_pubkey;
    updater["windows"] = {{"installMode", "passive"}};
    return updater;
}

// Digits only: from_chars takes no sign or leading space here, the end check refuses "1x", and a
// value beyond 64 bits sets ec. "0" passes but "01" does not.
Result<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return error("invalid version number");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return error("invalid version number");
    return value;
}

}  // namespace

std::optional<nlohmann::ordered_json> AppConfiguration::plugin(const std::string& name) const {
    if (!plugin_settings.is_object() || !plugin_settings.contains(name)) return std::nullopt;
    return plugin_settings.at(name);
}

// Build metadata is cut before the dash is sought, since it may hold a dash itself.
// "1.2.3-rc.1+b-5" first becomes "1.2.3-rc.1", then pre "rc.1" and core "1.2.3".
Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) core = core.substr(0, plus);
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        if (v.pre.empty()) return error("invalid version: " + std::string(text));
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return error("invalid version: " + std::string(text));
        auto n = parse_number(core.substr(0, dot));
        if (!n) return error("invalid version: " + std::string(text));
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    return v;
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    // A pre-release sorts before its release.
    if (a.pre.empty() != b.pre.empty()) return !a.pre.empty();
    return a.pre < b.pre;
}

// Build metadata is not kept by parse, so "1.2.3+b5" comes back as "1.2.3".
std::string SemanticVersion::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    return s;
}

int icon_dimension_from_metric(int metric) { return metric > 0 ? metric : 32; }

Result<RgbaImage> icon_rgba_from_bitmaps(IconBitmaps bitmaps) {
    if (!bitmaps.colour) return error("monochrome icons are not supported");
    const std::size_t pixels = std::size_t(bitmaps.width) * bitmaps.height;
    std::vector<std::uint8_t>& px = *bitmaps.colour;
    // The loops below index by pixel count, so a short read or a buffer of another size must stop
    // here.
    if (bitmaps.rows_read != bitmaps.height || px.size() != pixels * 4) return error("failed to read icon bitmap");

    // A picture whose alpha is zero throughout would be drawn fully invisible, so its transparency
    // is taken from the mask instead. One non-zero alpha byte is enough to keep the picture's own.
    bool any_alpha = false;
    for (std::size_t i = 0; i < pixels && !any_alpha; ++i) any_alpha = px[i * 4 + 3] != 0;
    if (!any_alpha) {
        if (bitmaps.mask.size() != pixels * 4) return error("failed to read icon mask");
        // A mask pixel of 0 means opaque; only its first byte is looked at.
        for (std::size_t i = 0; i < pixels; ++i) px[i * 4 + 3] = bitmaps.mask[i * 4] == 0 ? 255 : 0;
    }
    // Bytes 10 20 30 255 become 30 20 10 255; green and alpha stay in place.
    for (std::size_t i = 0; i < pixels; ++i) std::swap(px[i * 4], px[i * 4 + 2]);
    return RgbaImage{std::move(px), bitmaps.width, bitmaps.height};
}

std::optional<RgbaImage> load_default_window_icon(const IconSource& source) {
    if (!source.load) return std::nullopt;
    // Without a metric function the zeros turn into a 32 by 32 request.
    auto [mw, mh] = source.large_icon_metric ? source.large_icon_metric() : std::pair<int, int>{0, 0};
    auto bitmaps = source.load(icon_dimension_from_metric(mw), icon_dimension_from_metric(mh));
    if (!bitmaps) return std::nullopt;
    auto rgba = icon_rgba_from_bitmaps(std::move(bitmaps).value());
    if (!rgba) return std::nullopt;
    return std::move(rgba).value();
}

AppContext build_app_context(EmbeddedAssetTable assets, const IconSource& icons) {
    AppContext ctx;
    AppConfiguration& c = ctx.config;
    c.product_name = "Corvalind";
    c.version = "1.0.2";
    c.identifier = build::identifier;
    c.windows = window_table();
    c.content_security_policy = k_content_security_policy;
    c.dev_url = "http://localhost:5173/";
    c.front_end_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.plugin_settings = nlohmann::ordered_json::object();
    // AppConfiguration::plugin finds the settings under this same key.
    c.plugin_settings["updater"] = updater_settings();

    ctx.assets = std::make_unique<EmbeddedAssetTable>(assets);
    ctx.default_window_icon = load_default_window_icon(icons);

    auto version = SemanticVersion::parse(c.version);
    if (!version) std::terminate();  // a literal; cannot fail
    ctx.package_info = {"Corvalind", *version, "", k_description, "corvalind"};
    ctx.permissions = build_permission_table();
    return ctx;
}

AppContext make_app_context(EmbeddedAssetTable assets, const IconSource& icons) {
    return build_app_context(assets, icons);
}

namespace {

// Lives on the starting caller's stack and only borrows the icon source, so the caller must join
// the thread before returning. An empty result means the build failed.
struct ContextJob {
    EmbeddedAssetTable assets;
    const IconSource* icons;
    std::optional<AppContext> result;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = make_app_context(job->assets, *job->icons);
    } catch (...) {
        // An exception leaving a thread's start function would end the process, so it is reported
        // as an empty result.
        job->result.reset();
    }
    return nullptr;
}

}  // namespace

Result<AppContext> make_app_context_on_large_stack(EmbeddedAssetTable assets, const IconSource& icons) {
    ContextJob job{assets, &icons, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error code and does not set errno, hence rc is what gets
    // described.
    if (rc != 0) return error("unable to create thread with 8MiB stack: " + os_error_text(rc));
    pthread_join(thread, nullptr);
    if (!job.result) return error("failed to create the application context");
    return std::move(*job.result);
}

}  // namespace corvalind
