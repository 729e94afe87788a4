/*
 * Checks the fixed data the program starts with and the code that prepares it: the default window
 * icon made from colour and mask bitmaps, the configuration literals, version comparison and the
 * window table. Icon loading takes its system calls as two functions, one for the wanted size and
 * one for the bitmaps, so tests can supply any size, picture or failure. Long literals are checked
 * by their length and a few telling parts, so editing one usually means updating a number here.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

// Builds an icon of two pixels in one row, so each plane holds eight bytes, four per pixel.
// rows_read equals the height, which marks the read as complete.
IconBitmaps bitmaps_2x1(std::vector<std::uint8_t> colour, std::vector<std::uint8_t> mask) {
    IconBitmaps b;
    b.width = 2;
    b.height = 1;
    b.rows_read = 1;
    b.colour = std::move(colour);
    b.mask = std::move(mask);
    return b;
}

TEST(DefaultWindowIcon, AlphaComesFromTheMaskOnlyWhenTheColourHasNone) {
    // B G R A per pixel; mask 0 = opaque.
    auto no_alpha = icon_rgba_from_bitmaps(bitmaps_2x1({1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0, 255, 255, 255, 0}));
    ASSERT_TRUE(no_alpha.ok());
    // All colour alphas are 0, so the mask decides: 0 gives 255 and 255 gives 0. Blue and red also
    // change places, turning 1, 2, 3 into 3, 2, 1.
    EXPECT_EQ(no_alpha->bytes, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}));

    auto own_alpha = icon_rgba_from_bitmaps(bitmaps_2x1({1, 2, 3, 0, 4, 5, 6, 7}, {255, 0, 0, 0, 255, 0, 0, 0}));
    ASSERT_TRUE(own_alpha.ok());
    // A single non-zero alpha, the 7, is enough for the colour's own alpha to be used throughout.
    // The first pixel keeps its 0, and the mask is ignored.
    EXPECT_EQ(own_alpha->bytes, (std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 7}));
}

TEST(DefaultWindowIcon, FailuresLeaveNoIcon) {
    IconBitmaps mono = bitmaps_2x1({}, {});
    // Having no colour bitmap at all is what marks a monochrome icon; an empty one would not be
    // the same.
    mono.colour.reset();
    EXPECT_EQ(icon_rgba_from_bitmaps(mono).error(), "monochrome icons are not supported");

    IconBitmaps short_read = bitmaps_2x1({1, 2, 3, 4, 5, 6, 7, 8}, {});
    // No rows were read although the height is 1, so the pixel data can't be relied on, even with
    // all eight bytes present.
    short_read.rows_read = 0;
    EXPECT_FALSE(icon_rgba_from_bitmaps(short_read).ok());

    IconSource failing{[] {
                           return std::pair{0, 0};
                       },
                       [](int, int) -> Result<IconBitmaps> {
                           return error("x");
                       }};
    // The loader's error ends here: the caller simply gets no icon, and a failure can't stop the
    // start-up.
    EXPECT_FALSE(load_default_window_icon(failing).has_value());
}

TEST(DefaultWindowIcon, MetricOfZeroOrLessMeans32) {
    int asked_w = 0, asked_h = 0;
    IconSource source{[] {
                          // One metric is zero and the other negative, so both halves of the rule
                          // are met in one call.
                          return std::pair{0, -5};
                      },
                      [&](int w, int h) -> Result<IconBitmaps> {
                          asked_w = w;
                          asked_h = h;
                          IconBitmaps b;
                          b.width = std::uint32_t(w);
                          b.height = std::uint32_t(h);
                          b.rows_read = b.height;
                          // The conversion comes first so that the whole product is computed as
                          // std::size_t and not as int.
                          b.colour = std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255);
                          return b;
                      }};
    auto icon = load_default_window_icon(source);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(asked_w, 32);
    EXPECT_EQ(asked_h, 32);
    EXPECT_EQ(icon->width, 32u);
    // A positive metric is used as it is.
    EXPECT_EQ(icon_dimension_from_metric(48), 48);
}

TEST(AppContext, HoldsTheRecordsLiterals) {
    // The icon source has no functions in it, and building the context must cope with that; the
    // missing icon is checked below.
    AppContext ctx = make_app_context(EmbeddedAssetTable{}, IconSource{});
    const AppConfiguration& c = ctx.config;
    EXPECT_EQ(c.product_name, "Corvalind");
    EXPECT_EQ(c.version, "1.0.2");
    // The length covers the whole policy text, while the next check compares only its beginning.
    EXPECT_EQ(c.content_security_policy.size(), 119u);
    EXPECT_TRUE(c.content_security_policy.starts_with(
        "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src ipc: "));
    EXPECT_EQ(c.windows.size(), 6u);
    EXPECT_FALSE(ctx.default_window_icon.has_value());

    ASSERT_EQ(c.plugin_settings.size(), 1u);
    // A plugin without settings is reported as absent, not as an empty object.
    EXPECT_FALSE(c.plugin("autostart").has_value());
    auto updater = c.plugin("updater");
    ASSERT_TRUE(updater.has_value());
    std::vector<std::string> keys;
    for (auto& [k, v] : updater->items()) keys.push_back(k);
    // The full list is compared, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    const std::string endpoint = (*updater)["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/api/update/latest.json"));
    EXPECT_EQ((*updater)["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ((*updater)["windows"]["installMode"], "passive");

    EXPECT_EQ(ctx.package_info.description.size(), 84u);
    EXPECT_EQ(ctx.package_info.short_name, "corvalind");
}

// Building on a separate thread can fail as a whole, so the result is checked before the context
// is used. A filled identifier shows that the contents made it back to this thread.
TEST(AppContext, BuiltOnItsOwnThread) {
    auto ctx = make_app_context_on_large_stack(EmbeddedAssetTable{}, IconSource{});
    ASSERT_TRUE(ctx.ok());
    EXPECT_EQ(ctx->config.identifier.empty(), false);
}

TEST(SemanticVersion, ComparesAsVersionsNotTexts) {
    auto current = *SemanticVersion::parse("1.0.2");
    // As text, "1.0.10" would sort before "1.0.2", because 1 comes before 2. Compared as numbers,
    // 10 is greater than 2.
    EXPECT_TRUE(current < *SemanticVersion::parse("1.0.10"));
    EXPECT_FALSE(current < *SemanticVersion::parse("1.0.2"));
    EXPECT_FALSE(*SemanticVersion::parse("1.0.1") > current);
    // A pre-release ranks below the release it leads up to.
    EXPECT_TRUE(*SemanticVersion::parse("1.0.3-beta.1") < *SemanticVersion::parse("1.0.3"));
    // Refused are versions with fewer than three parts, a part that isn't a number, a leading
    // zero, and a hyphen with nothing after it.
    for (const char* bad : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-"})
        EXPECT_FALSE(SemanticVersion::parse(bad).ok()) << bad;
}

TEST(WindowTable, RowsAndFlags) {
    auto rows = window_table();
    std::vector<std::string> labels;
    for (auto& r : rows) labels.push_back(r.label);
    // The order matters as well as the names: the checks below pick rows by position, 0 for the
    // wheel and 2 for the editor.
    EXPECT_EQ(labels, (std::vector<std::string>{"wheel", "dashboard", "editor", "tool", "toast", "tray"}));
    const WindowDefinition& wheel = rows[0];
    // The wheel is created visible but far outside the screen, so it doesn't show until it is
    // moved.
    EXPECT_EQ(wheel.x, -32000.0);
    EXPECT_TRUE(wheel.visible && wheel.transparent && wheel.always_on_top && wheel.accept_first_mouse);
    EXPECT_FALSE(wheel.focus || wheel.decorations || wheel.resizable);
    for (auto& r : rows) {
        EXPECT_EQ(r.page, r.label + ".html");
        EXPECT_EQ(r.title, "Corvalind");
        EXPECT_EQ(r.browser_args->size(), 105u);
        // The other windows start hidden and have no fixed x position.
        if (r.label != "wheel") {
            EXPECT_FALSE(r.visible || r.x.has_value()) << r.label;
        }
    }
    EXPECT_TRUE(rows[2].resizable);  // only the editor is resizable by the user
}

}  // namespace
}  // namespace corvalind
