/*
 * Sends each editor tool's save command through the dispatcher, as its panel would, and checks the
 * file and the statistics that result. saves_by_panel holds one command with arguments per panel,
 * and both tests look tools up in it, so a new tool needs an entry there. The call helper turns
 * the dispatcher's callback into a plain return value. Each run starts with an empty picture
 * cache, a new app and a new folder, so the exact file count holds.
 */
#include "lib/editor/editor_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>

#include "convert/image_encoders.hpp"
#include "convert/image_format.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/picture_cache.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "lib/wheel/families.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::gradient_picture;

// What each panel sends when its Apply is pressed on a 40 × 30 picture.
struct ToolSave {
    std::string command;
    json args;  // without the id
};

// Keyed by the panel's name. Four panels share save_ops and differ by "tool"; the id is left out
// because it exists only after the source has been registered.
std::map<std::string_view, ToolSave> saves_by_panel() {
    const json area = {{"x", 2}, {"y", 2}, {"w", 10}, {"h", 8}, {"style", "box"}, {"color", "#000000"}, {"amt", 16}};
    const json mark = {{"kind", "rect"}, {"x", 1}, {"y", 1}, {"w", 5}, {"h", 5}, {"stroke", 1}, {"color", "#ff0000"}};
    return {
        {"crop", {"save_crop", {{"x", 0}, {"y", 0}, {"w", 20}, {"h", 10}, {"radius", 0}}}},
        {"bg", {"save_ops", {{"tool", "bg"}, {"params", {{"fill", {{"cat", "solid"}, {"color", "#336699"}}}}}}}},
        {"redact", {"save_ops", {{"tool", "redact"}, {"params", {{"width", 40}, {"height", 30}, {"areas", {area}}}}}}},
        {"resize", {"save_resize", {{"w", 8}, {"h", 6}}}},
        {"adjust", {"save_ops", {{"tool", "adjust"}, {"params", {{"brightness", 10}}}}}},
        {"annotate", {"save_ops", {{"tool", "annotate"}, {"params", {{"items", {mark}}}}}}},
        {"compress", {"save_compress", {{"quality", 40}, {"maxEdge", 0}}}},
    };
}

Result<Answer> call(testing::TestApp& t, const std::string& command, json args) {
    std::promise<Result<Answer>> promise;
    auto future = promise.get_future();
    // The callback holds the promise by reference, so this function must not return before the
    // answer is in. get() waits for it even after the timed wait has been reported as failed.
    dispatch_command(t.app, CommandCall{"editor", command, std::move(args)},
                     [&promise](Result<Answer> r) { promise.set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
    auto result = future.get();
    // Runs what the command queued for the main thread, so its effects are in place when the
    // caller looks.
    t.shell.drain_main();
    return result;
}

TEST(EditorTools, EveryLabelIsAnImageToolOfTheWheel) {
    const auto panels = saves_by_panel();
    // Equal sizes make the test fail when a tool is added to one list and not to the other.
    ASSERT_EQ(editor_tools().size(), panels.size());
    for (const EditorTool& tool : editor_tools()) {
        EXPECT_NE(std::find(std::begin(image_tools), std::end(image_tools), tool.label), std::end(image_tools))
            << tool.label;
        EXPECT_EQ(find_editor_tool(tool.label)->panel, tool.panel);
        EXPECT_EQ(panels.count(tool.panel), 1u) << tool.panel;
    }
    // The lookup takes labels, so a panel's name finds nothing, and neither does a label that has
    // no editor panel.
    EXPECT_FALSE(find_editor_tool("crop"));
    EXPECT_FALSE(find_editor_tool("Metadata"));
}

// Every editor tool on a .jpg and a .png source: the output's name, its
// format by content and the statistics item it is counted under.
TEST(EditorTools, EveryToolSavesUnderItsNameAndFormat) {
    struct Expected {
        const char* jpg;  // the output of photo.jpg; of scan.png below
        const char* png;
        ImageFormat jpg_format;
        ImageFormat png_format;
        const char* counted;
    };
    // Add background gives PNG and compress gives JPEG whatever the source; the others follow the
    // source. The 8x6 comes from the sizes in saves_by_panel, so the two tables have to change
    // together.
    const std::map<std::string_view, Expected> expected = {
        {"crop", {"photo Cropped.jpg", "scan Cropped.png", ImageFormat::Jpeg, ImageFormat::Png, "Crop"}},
        {"bg", {"photo With Background.png", "scan With Background.png", ImageFormat::Png, ImageFormat::Png, "Add BG"}},
        {"redact", {"photo Redacted.jpg", "scan Redacted.png", ImageFormat::Jpeg, ImageFormat::Png, "Redact"}},
        {"resize", {"photo 8x6.jpg", "scan 8x6.png", ImageFormat::Jpeg, ImageFormat::Png, "Resize"}},
        {"adjust", {"photo Edit.jpg", "scan Edit.png", ImageFormat::Jpeg, ImageFormat::Png, "adjust"}},
        {"annotate", {"photo Edit.jpg", "scan Edit.png", ImageFormat::Jpeg, ImageFormat::Png, "annotate"}},
        {"compress", {"photo Compressed.jpg", "scan Compressed.jpg", ImageFormat::Jpeg, ImageFormat::Jpeg, "Compress"}},
    };
    const auto saves = saves_by_panel();
    remember_language("en");
    for (const EditorTool& tool : editor_tools()) {
        for (const bool jpeg : {true, false}) {
            SCOPED_TRACE(std::string(tool.label) + (jpeg ? " on .jpg" : " on .png"));
            // Drops pictures decoded in an earlier round, so this round reads its own source.
            clear_picture_cache();
            testing::TestApp t;
            testing::TempDir files;
            const fs::path source = files / (jpeg ? "photo.jpg" : "scan.png");
            const Picture picture = gradient_picture(40, 30, PixelLayout::Rgb8);
            testing::write_bytes(source, jpeg ? *encode_jpeg_bytes(picture, 95) : *encode_png_bytes(picture));
            std::uint32_t id = 0;
            {
                // The lock ends with this block. The command needs the same state to turn the id
                // back into a path, so the lock must not be held across the call.
                auto s = t.app.state->lock();
                id = register_item_path(*s, source.string());
            }
            const ToolSave& save = saves.at(tool.panel);
            json args = save.args;
            args["id"] = id;
            auto answer = call(t, save.command, args);
            ASSERT_TRUE(answer) << answer.error();

            const Expected& e = expected.at(tool.panel);
            const fs::path output = files / (jpeg ? e.jpg : e.png);
            ASSERT_TRUE(fs::exists(output)) << output;
            // The source and the output, with no temporary file left beside them.
            EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 2);
            EXPECT_EQ(sniff_image_format(testing::read_bytes(output)), jpeg ? e.jpg_format : e.png_format);
            const Stats stats = load_stats(stats_file_path());
            EXPECT_EQ(stats.by_format.count(e.counted), 1u) << e.counted;
            show_toast(AppHandle{}, {}, ToastHide::Stay);  // retires the saved toast's hide thread
        }
    }
    forget_language_for_tests();
}

}  // namespace
}  // namespace corvalind
