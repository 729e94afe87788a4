/*
 * Draws annotation items given as JSON (rectangles, pen strokes, arrows and text) onto small
 * pictures and compares the pixels that changed. Most shape tests start from opaque white, collect
 * the non-white cells with marked() and hold them against sets built by ring() and united(). Text
 * is checked by bounds and by comparing two drawings, since its exact pixels depend on the
 * installed font. The remaining tests cover colour parsing, blending, a missing font, huge
 * coordinates and the scaling of items for a reduced picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "imagefx/annotate.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using nlohmann::json;
using Cell = std::pair<std::uint32_t, std::uint32_t>;  // x, y

// Fills alpha with 255 as well, so the picture starts out opaque.
Picture white(std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(w, h, PixelLayout::Rgba8);
    std::fill(p.samples.begin(), p.samples.end(), std::uint8_t(255));
    return p;
}

// The default size of 40 by 30 is part of the expectations: the clipping cases count on column 39
// being the last. A failed drawing is reported here, and the picture is returned anyway.
Picture drawn(const json& items, std::uint32_t w = 40, std::uint32_t h = 30) {
    Picture p = white(w, h);
    EXPECT_TRUE(draw_annotation_items(p, {{"items", items}}));
    return p;
}

// Does no bounds check, so x and y must lie inside the picture. The pointer is good for as long as
// the picture's samples are.
const std::uint8_t* at(const Picture& p, std::uint32_t x, std::uint32_t y) { return p.row(y) + std::size_t(x) * 4; }

// Every pixel that is no longer white.
std::set<Cell> marked(const Picture& p) {
    // Compares the three colour channels with white and ignores alpha, so an item drawn in white
    // would not be noticed.
    std::set<Cell> cells;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (at(p, x, y)[0] != 255 || at(p, x, y)[1] != 255 || at(p, x, y)[2] != 255) cells.insert({x, y});
    return cells;
}

// Both ends are inclusive, and the set merges the corners that two sides share: ring(10, 10, 14,
// 14) is a 5 by 5 outline of 16 cells, not 20.
std::set<Cell> ring(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
    std::set<Cell> cells;
    for (std::uint32_t x = left; x <= right; ++x) cells.insert({x, top}), cells.insert({x, bottom});
    for (std::uint32_t y = top; y <= bottom; ++y) cells.insert({left, y}), cells.insert({right, y});
    return cells;
}

std::set<Cell> united(std::set<Cell> a, const std::set<Cell>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const json k_black = "#000000";

TEST(Annotate, ParamsWithoutItemsLeaveThePicture) {
    // Covers an absent list, an empty one, a list of the wrong type, params that are no object,
    // and entries that are no objects. Each counts as success with nothing drawn.
    for (const json& params : {json::object(), json{{"items", json::array()}}, json{{"items", "rect"}}, json(42),
                               json{{"items", json::array({1, "x", nullptr})}}}) {
        Picture p = white(8, 8);
        EXPECT_TRUE(draw_annotation_items(p, params));
        EXPECT_TRUE(marked(p).empty()) << params.dump();
    }
    Picture empty = make_picture(0, 0, PixelLayout::Rgba8);
    // A valid rectangle on a picture without pixels: there is no last row or column to pull its
    // corners to.
    EXPECT_TRUE(draw_annotation_items(empty, {{"items", {{{"kind", "rect"}, {"w", 5}, {"h", 5}}}}}));
}

TEST(Annotate, Colours) {
    // Three digits are doubled, so F80 reads as FF, 88, 00, which is 255, 136, 0. The leading # is
    // optional and letter case is free. A wrong length, a character that is no hex digit or a
    // value that is no string gives the default 255, 77, 36. The "ﬀ" in one row is a single
    // ligature character, not two letters.
    const std::pair<json, std::array<std::uint8_t, 4>> cases[] = {
        {"#F80", {255, 136, 0, 255}},  {"f80", {255, 136, 0, 255}},     {"#0a0B0c", {10, 11, 12, 255}},
        {"12345", {255, 77, 36, 255}}, {"#ggg000", {255, 77, 36, 255}}, {"", {255, 77, 36, 255}},
        {"#", {255, 77, 36, 255}},     {"#ﬀ0", {255, 77, 36, 255}},     {json(0xff0000), {255, 77, 36, 255}},
        {json(), {255, 77, 36, 255}},
    };
    for (const auto& [text, colour] : cases) EXPECT_EQ(parse_annotation_color(text), colour) << text.dump();
}

TEST(Annotate, RectangleOutlines) {
    struct Case {
        const char* name;
        json item;
        std::set<Cell> cells;
    };
    // The stroke adds rings towards the inside. In the 4 by 10 box the rings start at 0 and 1; a
    // third would have its left side at 2 and its right at 1, so drawing stops after two. A box
    // starting at x = 140 is pulled to column 39 with both sides on it. In the 9 by 9 box the
    // fifth ring is the middle cell, which a stroke of 4 would leave white.
    const Case cases[] = {
        {"16 border pixels", {{"x", 10}, {"y", 10}, {"w", 5}, {"h", 5}, {"stroke", 1}}, ring(10, 10, 14, 14)},
        {"stroke grows inward and stops",
         {{"x", 0}, {"y", 0}, {"w", 4}, {"h", 10}, {"stroke", 3}},
         united(ring(0, 0, 3, 9), ring(1, 1, 2, 8))},
        {"half rounds away from zero", {{"x", 10.5}, {"y", 2}, {"w", 3}, {"h", 3}, {"stroke", 1}}, ring(11, 2, 13, 4)},
        {"negative width draws nothing", {{"x", 10}, {"y", 2}, {"w", -20}, {"h", 3}}, {}},
        {"beyond the right edge: the last column",
         {{"x", 140}, {"y", 0}, {"w", 50}, {"h", 20}, {"stroke", 1}},
         ring(39, 0, 39, 19)},
        {"stroke 0.4 is 1", {{"x", 1}, {"y", 1}, {"w", 3}, {"h", 3}, {"stroke", 0.4}}, ring(1, 1, 3, 3)},
        {"stroke 4.5 is 5 (fills a 9-box)",
         {{"x", 0}, {"y", 0}, {"w", 9}, {"h", 9}, {"stroke", 4.5}},
         [] {
             std::set<Cell> all;
             for (std::uint32_t x = 0; x < 9; ++x)
                 for (std::uint32_t y = 0; y < 9; ++y) all.insert({x, y});
             return all;
         }()},
    };
    for (const auto& c : cases) {
        // The rows are const and leave out what they have in common, so kind and colour are added
        // to a copy.
        json item = c.item;
        item["kind"] = "rect";
        item["color"] = k_black;
        EXPECT_EQ(marked(drawn(json::array({item}))), c.cells) << c.name;
    }
    // Set pixels take the colour outright, alpha included.
    Picture clear = make_picture(4, 4, PixelLayout::Rgba8);
    ASSERT_TRUE(draw_annotation_items(clear, {{"items", {{{"kind", "rect"}, {"w", 4}, {"h", 4}, {"color", "#F80"}}}}}));
    EXPECT_EQ(std::vector<std::uint8_t>(at(clear, 0, 0), at(clear, 0, 0) + 4),
              (std::vector<std::uint8_t>{255, 136, 0, 255}));
}

TEST(Annotate, UnknownKindsAreSkippedBetweenDrawnItems) {
    // The three middle items have an unknown kind, no kind and a kind in the wrong letter case.
    // The last rectangle shows that drawing goes on after them, as its single cell 5, 5 must
    // appear.
    const json items = {{{"kind", "rect"}, {"x", 0}, {"y", 0}, {"w", 2}, {"h", 2}, {"stroke", 1}, {"color", k_black}},
                        {{"kind", "circle"}, {"x", 20}, {"y", 20}, {"w", 5}, {"h", 5}},
                        {{"x", 20}, {"y", 20}, {"w", 5}, {"h", 5}},
                        {{"kind", "Rect"}, {"x", 20}, {"y", 20}, {"w", 5}, {"h", 5}},
                        {{"kind", "rect"}, {"x", 5}, {"y", 5}, {"w", 1}, {"h", 1}, {"stroke", 1}, {"color", k_black}}};
    EXPECT_EQ(marked(drawn(items)), united(ring(0, 0, 1, 1), {{5, 5}}));
}

TEST(Annotate, PenStrokes) {
    auto pen = [](json pts, json stroke = 1) {
        return json::array({{{"kind", "pen"}, {"pts", pts}, {"stroke", stroke}, {"color", k_black}}});
    };
    std::set<Cell> line;
    for (std::uint32_t x = 10; x <= 20; ++x) line.insert({x, 10});
    // Each end of the stroke gets a plus-shaped dot. Its centre and one arm lie on the line, which
    // leaves three extra cells at each end.
    const std::set<Cell> dots = {{9, 10}, {10, 9}, {10, 11}, {21, 10}, {20, 9}, {20, 11}};
    EXPECT_EQ(marked(drawn(pen({10, 10, 20, 10}))), united(line, dots));
    // A trailing odd value is ignored.
    EXPECT_EQ(marked(drawn(pen({10, 10, 20, 10, 30}))), united(line, dots));
    EXPECT_TRUE(marked(drawn(pen({5, 5}))).empty());
    // The pair with "x" in it is dropped, which leaves one point, and one point makes no segment.
    EXPECT_TRUE(marked(drawn(pen({5, 5, "x", 3}))).empty());
    EXPECT_TRUE(marked(drawn(pen("10,10,20,10"))).empty());
    // Points beyond the picture are pulled to x = W, whose column is skipped.
    const auto clipped = marked(drawn(pen({-50, 5, 500, 5})));
    for (std::uint32_t x = 0; x < 40; ++x) EXPECT_TRUE(clipped.count({x, 5})) << x;
    // The end dots may spill one row up or down. The cast to int matters: y is unsigned, and 4 - 5
    // would wrap to a huge number.
    for (const auto& [x, y] : clipped) EXPECT_LE(std::abs(int(y) - 5), 1);
}

TEST(Annotate, ArrowHeads) {
    // Stroke 1: heads of 13.5 px at ±2.65 rad from the shaft's direction.
    const json arrow = {{"kind", "arrow"}, {"x1", 5},     {"y1", 50},        {"x2", 50},
                        {"y2", 50},        {"stroke", 1}, {"color", k_black}};
    const auto cells = marked(drawn(json::array({arrow}), 100, 100));
    std::uint32_t min_head_x = 100, min_y = 100, max_y = 0;
    for (const auto& [x, y] : cells) {
        // Row 50 is left out because the shaft runs along it from x = 5. This also requires the
        // shaft to have no end dots like those of a pen, as one at 5, 49 would pull the minimum
        // down to 5.
        if (y != 50) min_head_x = std::min(min_head_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    EXPECT_EQ(min_head_x, 38u);  // 50 + 13.5·cos(2.65)
    EXPECT_EQ(min_y, 43u);  // 50 − 13.5·sin(2.65)
    // 50 + 6.37 is 56.37. Both this and the upper end at 43.63 are cut to whole pixels, which is
    // why the head reaches seven rows up but six down.
    EXPECT_EQ(max_y, 56u);
    // Head length 3.5·n + 10, at most 64: how far the pixels of a zero-length
    // arrow reach from the tip along the upper head's direction.
    auto reach = [](int stroke) {
        const json a = {{"kind", "arrow"}, {"x1", 150},        {"y1", 100},       {"x2", 150},
                        {"y2", 100},       {"stroke", stroke}, {"color", k_black}};
        // Unit vector of the upper head. A zero-length shaft counts as pointing along angle 0, so
        // the head lies at -2.65 rad, and the dot product below measures how far a pixel lies
        // along it. The tip at 150, 100 leaves room for 64 px without clipping.
        const double ux = std::cos(-2.65), uy = std::sin(-2.65);
        double far = 0;
        for (const auto& [x, y] : marked(drawn(json::array({a}), 300, 200)))
            far = std::max(far, (double(x) - 150.0) * ux + (double(y) - 100.0) * uy);
        return far;
    };
    // 3.5 · 3 + 10 = 20.5. The tolerance takes in the thickness of the line, which adds to the
    // reach.
    EXPECT_NEAR(reach(3), 20.5, 2.0);
    EXPECT_NEAR(reach(17), 64.0, 2.0);  // 3.5 · 17 + 10 would be 69.5
    // A zero-length arrow still draws both heads.
    EXPECT_GT(marked(drawn(json::array({{{"kind", "arrow"}, {"x1", 20}, {"y1", 15}, {"x2", 20}, {"y2", 15}}}))).size(),
              10u);
}

TEST(Annotate, TextBlendTruncatesEveryChannel) {
    std::uint8_t over_white[4] = {255, 255, 255, 255};
    blend_text_pixel(over_white, {0, 0, 0, 255}, 128);
    // Black at coverage 128 leaves 255 - 128 = 127 of the white. Alpha is truncated too and ends
    // at 254, although the pixel was opaque.
    EXPECT_EQ(std::vector<std::uint8_t>(over_white, over_white + 4), (std::vector<std::uint8_t>{127, 127, 127, 254}));
    std::uint8_t over_clear[4] = {0, 0, 0, 0};
    blend_text_pixel(over_clear, {255, 77, 36, 255}, 128);
    // A fully clear pixel adds nothing to the colour, so the text colour arrives undarkened and
    // the coverage becomes the alpha.
    EXPECT_EQ(std::vector<std::uint8_t>(over_clear, over_clear + 4), (std::vector<std::uint8_t>{255, 77, 36, 128}));
    std::uint8_t untouched[4] = {1, 2, 3, 4};
    blend_text_pixel(untouched, {0, 0, 0, 255}, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(untouched, untouched + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    blend_text_pixel(untouched, {9, 8, 7, 255}, 255);
    EXPECT_EQ(std::vector<std::uint8_t>(untouched, untouched + 4), (std::vector<std::uint8_t>{9, 8, 7, 255}));
}

TEST(Annotate, TextDrawsGlyphsFromItsTopLeftCorner) {
    const AnnotationFont& font = load_annotation_font_once();
    // Without a face the text drawings below would fail for lack of a font, so the test stops
    // here.
    ASSERT_TRUE(font.face) << "fonts-dejavu-core provides the fallback face";
    auto text = [](json fields) {
        fields["kind"] = "text";
        fields["color"] = k_black;
        return json::array({fields});
    };
    const Picture h = drawn(text({{"text", "H"}, {"x", 10}, {"y", 10}, {"size", 40}}), 80, 80);
    const auto cells = marked(h);
    ASSERT_FALSE(cells.empty());
    bool solid = false;
    for (const auto& [x, y] : cells) {
        EXPECT_GE(x, 10u);
        EXPECT_GE(y, 10u);
        EXPECT_LT(x, 45u);
        EXPECT_LT(y, 50u);
        // One cell with the exact text colour and full alpha is enough; edge pixels are blended
        // and may be lighter.
        solid = solid || (at(h, x, y)[0] == 0 && at(h, x, y)[3] == 255);
    }
    EXPECT_TRUE(solid) << "pixels inside a stem take the exact colour";
    // The H's left stem starts a few pixels right of x (its side bearing).
    std::uint32_t left = 80;
    for (const auto& [x, y] : cells) left = std::min(left, x);
    EXPECT_LE(left, 16u);

    // Sizes 2 and 4 must give the same picture, so small sizes are raised to a minimum. The next
    // check shows that a fraction counts: 24.5 is not cut to 24.
    EXPECT_EQ(drawn(text({{"text", "Ag"}, {"size", 2}}), 40, 30).samples,
              drawn(text({{"text", "Ag"}, {"size", 4}}), 40, 30).samples);
    EXPECT_NE(drawn(text({{"text", "Ag"}, {"size", 24.5}}), 40, 30).samples,
              drawn(text({{"text", "Ag"}, {"size", 24}}), 40, 30).samples);
    EXPECT_TRUE(marked(drawn(text({{"text", ""}}))).empty());
    EXPECT_TRUE(marked(drawn(text({{"text", 12}}))).empty());
    // A space draws nothing but moves the next glyph.
    EXPECT_NE(drawn(text({{"text", " H"}, {"size", 20}}), 60, 30).samples,
              drawn(text({{"text", "H"}, {"size", 20}}), 60, 30).samples);
}

TEST(Annotate, TextWithoutAFontFailsTheDrawing) {
    testing::TempDir dir;
    dir.write("empty.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    AnnotationFont none;
    {
        testing::ScopedEnvironment env;
        // Points fontconfig at a configuration without font folders. The inner block ends the
        // override before any drawing starts, and the font it produced is handed over explicitly.
        env.set("FONTCONFIG_FILE", (dir / "empty.conf").string());
        none = load_annotation_font();
    }
    EXPECT_FALSE(none.face);
    Picture p = white(20, 20);
    // The text comes after a rectangle that needs no font, and the call as a whole must still
    // report the failure.
    const json params = {{"items", {{{"kind", "rect"}, {"w", 5}, {"h", 5}}, {{"kind", "text"}, {"text", "Hi"}}}}};
    const Status drawn_text = draw_annotation_items(p, params, none);
    ASSERT_FALSE(drawn_text);
    EXPECT_EQ(drawn_text.error(), "Couldn't draw the text: no font is installed.");
    // Shapes alone need no font.
    EXPECT_TRUE(draw_annotation_items(p, {{"items", {{{"kind", "rect"}, {"w", 5}, {"h", 5}}}}}, none));
}

TEST(Annotate, ExtremesAreClippedWithoutCrashing) {
    Picture p = white(300, 200);
    // 100,000 points, a few of them far outside.
    json zigzag = json::array();
    for (int i = 0; i < 100000; ++i) {
        // Five points, at i = 0, 20000 and so on up to 80000, lie at 1e300; the others stay within
        // a 5 by 5 patch. Converting 1e300 to an integer is undefined, so coordinates have to be
        // limited while they are still floating point.
        const bool far = i % 20000 == 0;
        zigzag.push_back(far ? 1e300 : 100 + i % 5), zigzag.push_back(far ? -1e300 : 100 + (i / 5) % 5);
    }
    // The long text ends in bytes that are not valid UTF-8, control characters and a sequence that
    // breaks off, so decoding has to get through those as well.
    const json items = {
        {{"kind", "pen"}, {"pts", zigzag}, {"stroke", 3}},
        {{"kind", "pen"}, {"pts", {-1e300, 1e300, 1e300, -1e300}}, {"stroke", 200}},
        {{"kind", "arrow"}, {"x1", -1e300}, {"y1", 1e300}, {"x2", 1e300}, {"y2", -1e300}, {"stroke", 200}},
        {{"kind", "rect"}, {"x", -1e300}, {"y", -1e300}, {"w", 1e300}, {"h", 1e300}, {"stroke", 1e9}},
        {{"kind", "text"},
         {"text", std::string(400, 'W') + "\xff\xfe\n\t\xe2\x82"},
         {"x", 1e300},
         {"y", -1e300},
         {"size", 1e9}},
        {{"kind", "text"}, {"text", "Big"}, {"x", -5}, {"y", 150}, {"size", 2000}},
    };
    EXPECT_TRUE(draw_annotation_items(p, {{"items", items}}));
    EXPECT_EQ(p.samples.size(), 300u * 200u * 4u);
}

TEST(Annotate, ScalingForTheCappedPicture) {
    const json params = {{"items",
                          {{{"kind", "rect"}, {"x", 5000}, {"y", 2500}, {"w", 100}, {"h", "10"}, {"stroke", 10}},
                           {{"kind", "pen"}, {"pts", {100, 200, "a", 400}}},
                           {{"kind", "text"}, {"size", 50}, {"x1", 10}},
                           "not an item"}}};
    // The first factor goes to x values and widths, the second to y values: 5000 · 0.5 = 2500 and
    // 2500 · 0.25 = 625. Stroke and text size shrink by 0.5. The input is const, so the result is
    // a new value.
    const json scaled = scale_annotation_params(params, 0.5, 0.25, 0.5);
    const json& items = scaled["items"];
    EXPECT_EQ(items[0]["x"], 2500.0);
    EXPECT_EQ(items[0]["y"], 625.0);
    EXPECT_EQ(items[0]["w"], 50.0);
    EXPECT_EQ(items[0]["h"], "10");
    EXPECT_EQ(items[0]["stroke"], 5.0);
    // Positions in the list alternate between x and y, so 200 and 400 take 0.25. The "a" keeps its
    // place; dropping it would turn the 400 behind it into an x.
    EXPECT_EQ(items[1]["pts"], json({50.0, 50.0, "a", 100.0}));
    EXPECT_EQ(items[2]["size"], 25.0);
    // A text item has no use for x1 in these tests, yet it is scaled: the key decides, not the
    // kind.
    EXPECT_EQ(items[2]["x1"], 5.0);
    EXPECT_EQ(items[3], "not an item");
    EXPECT_EQ(scale_annotation_params(json(3), 2, 2, 2), json(3));
}

}  // namespace
}  // namespace corvalind
