/*
 * Runs the editor's commands through the dispatcher and checks their answers along with the files,
 * statistics, toasts and window state they leave. The Editor fixture joins a test app to a
 * temporary folder, registers paths as items, and passes the resulting ids to the commands. Its
 * call method waits for the answer and then drains the main queue, so a test can look at the
 * effects straight after. Other tests call the background folder functions and the table of tools
 * directly, and the last one saves with each tool from a JPEG and a PNG source.
 */
#include "lib/editor/editor_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <map>

#include "base/base64.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_format.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/picture_cache.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/editor/editor_backgrounds.hpp"
#include "lib/editor/editor_tools.hpp"
#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"
#include "lib/wheel/families.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using nlohmann::json;
using testing::gradient_picture;
using testing::read_bytes;
using testing::write_bytes;

struct Editor {
    testing::TestApp t;
    testing::TempDir files;

    // The picture cache and the remembered language live outside the fixture, so they are set here
    // and reset in the destructor; otherwise one test's state would leak into the next. The window
    // starts visible so that a test can tell whether a save hid it.
    Editor() {
        clear_picture_cache();
        remember_language("en");  // the catalogue texts below are the English ones
        t.shell.windows["editor"].visible = true;
    }
    ~Editor() {
        clear_picture_cache();
        forget_language_for_tests();
    }

    // The path need not exist: some tests register a source that is never written, because the
    // command uses just its name.
    std::uint32_t item(const std::filesystem::path& path) {
        auto s = t.app.state->lock();
        return register_item_path(*s, path.string());
    }
    std::uint32_t png(const std::string& name, std::uint32_t w, std::uint32_t h, PixelLayout layout) {
        write_bytes(files / name, *encode_png_bytes(gradient_picture(w, h, layout)));
        return item(files / name);
    }

    // Turns the callback into a returned result. The callback holds a reference to the local
    // promise, so this function must not return before the answer has come, which future.get()
    // ensures.
    Result<Answer> call(const std::string& command, json args) {
        std::promise<Result<Answer>> promise;
        auto future = promise.get_future();
        dispatch_command(t.app, CommandCall{"editor", command, std::move(args)},
                         [&promise](Result<Answer> r) { promise.set_value(std::move(r)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
        auto result = future.get();
        // Work queued for the main thread is run here, after the answer, so that events and window
        // changes are in place when the caller checks them.
        t.shell.drain_main();
        return result;
    }

    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (auto& e : t.shell.events)
            if (e.name == "cv:toast") out.push_back(e.payload);
        return out;
    }
    std::size_t events_named(const std::string& name) {
        std::size_t n = 0;
        for (auto& e : t.shell.events) n += e.name == name;
        return n;
    }
    // Counts the entries directly in the folder, so a leftover temporary file would show up as
    // well as an output.
    std::size_t file_count() {
        std::size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(files.path())) ++n;
        return n;
    }
};

TEST(EditorCommands, UnknownIdsAnswerBadId) {
    Editor e;
    // Ids given to registered items are what these commands accept; 0 was never handed out here.
    for (const char* command : {"editor_load", "editor_load_full", "editor_has_alpha", "show_in_folder"})
        EXPECT_EQ(e.call(command, {{"id", 0}}).error(), "bad id") << command;
    EXPECT_EQ(e.call("compress_estimate", {{"id", 0}, {"quality", 75}, {"maxEdge", 0}}).error(), "bad id");
    EXPECT_EQ(e.call("save_bytes", {{"id", 0}, {"pngB64", ""}, {"kind", "bg"}}).error(), "bad id");
}

TEST(EditorCommands, LoadsAnswerPayloadsInMemberOrder) {
    Editor e;
    const std::uint32_t id = e.png("big.png", 4000, 3000, PixelLayout::Rgb8);
    auto preview = e.call("editor_load", {{"id", id}});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const std::string text = preview->dump();
    // The order is checked on the text. A JSON object that sorted its keys would put alpha first,
    // not png.
    EXPECT_EQ(text.substr(0, 8), R"({"png":")");
    // The alpha flag rides along, so the page need not ask for it apart.
    EXPECT_NE(text.find(R"(","w":4000,"h":3000,"alpha":false})"), std::string::npos);
    const std::uint32_t clear = e.png("clear.png", 3, 2, PixelLayout::GreyAlpha8);
    EXPECT_EQ((*e.call("editor_load", {{"id", clear}}))["alpha"], true);
    auto png = base64_decode((*preview)["png"].get<std::string>());
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(sniff_image_format(*png), ImageFormat::Png);

    auto full = e.call("editor_load_full", {{"id", id}});
    ASSERT_TRUE(full.ok());
    EXPECT_EQ((*full)["w"], 4000);
    EXPECT_EQ(e.call("editor_has_alpha", {{"id", id}})->get<bool>(), false);
    EXPECT_EQ(e.call("editor_has_alpha", {{"id", e.png("a.png", 2, 2, PixelLayout::Rgba8)}})->get<bool>(), true);
    e.files.write("broken.jpg", "zzz");
    const std::uint32_t broken = e.item(e.files / "broken.jpg");
    // A damaged file answers false to the alpha question instead of an error; the damage is
    // reported by editor_load.
    EXPECT_EQ(e.call("editor_has_alpha", {{"id", broken}})->get<bool>(), false);
    EXPECT_EQ(e.call("editor_load", {{"id", broken}}).error(), "Couldn't read broken.jpg: file is damaged.");
}

TEST(EditorCommands, EstimateThenSaveCompress) {
    Editor e;
    const std::uint32_t id = e.png("x.png", 400, 300, PixelLayout::Rgb8);
    auto estimate = e.call("compress_estimate", {{"id", id}, {"quality", 60}, {"maxEdge", 200}});
    ASSERT_TRUE(estimate.ok()) << estimate.error();
    const auto orig = std::filesystem::file_size(e.files / "x.png");
    EXPECT_EQ(estimate->dump().substr(0, 8), R"({"size":)");
    EXPECT_EQ((*estimate)["orig"], orig);
    // The flag is a strict comparison, so an output of equal size does not count as smaller.
    EXPECT_EQ((*estimate)["smaller"], (*estimate)["size"].get<std::uint64_t>() < orig);
    EXPECT_EQ((*estimate)["ext"], "jpg");
    EXPECT_EQ(std::vector<std::string>({"size", "orig", "smaller", "ext"}), ([&] {
                  std::vector<std::string> keys;
                  for (auto& [k, v] : estimate->items()) keys.push_back(k);
                  return keys;
              })());

    ASSERT_TRUE(e.call("save_compress", {{"id", id}, {"quality", 60}, {"maxEdge", 200}}).ok());
    const auto out = e.files / "x Compressed.jpg";
    // The estimate has to encode with the same settings as the save, or the size shown would
    // differ from the file written.
    EXPECT_EQ(std::filesystem::file_size(out), (*estimate)["size"].get<std::uint64_t>());
    const Stats stats = load_stats(stats_file_path());
    EXPECT_EQ(stats.by_format.at("Compress"), 1u);
    EXPECT_EQ(stats.by_family.at("tools"), 1u);
    EXPECT_EQ(e.events_named("cv:stats"), 1u);
    const auto toasts = e.toasts();
    ASSERT_EQ(toasts.size(), 1u);
    const json toast = json::parse(toasts[0]);
    // Ids are handed out in sequence, so the output registered after the source gets the next one.
    EXPECT_EQ(toast["id"], id + 1);  // the output's new item
    // rfind with position 0 matches at the start alone, so this is a prefix test and leaves the
    // rest of the message open.
    EXPECT_EQ(toast["msg"].get<std::string>().rfind("Saved x Compressed.jpg", 0), 0u);
    EXPECT_EQ(lookup_item_path_by_id(*e.t.app.state->lock(), id + 1).value(), out.string());
    EXPECT_FALSE(e.t.shell.windows["editor"].visible);
}

TEST(EditorCommands, OversizedWebPAnswersTheTooLargeText) {
    Editor e;
    // WebP allows at most 16383 pixels a side, and this width is one more. The picture has an
    // alpha channel, unlike the Rgb8 one that was saved as JPEG above.
    const std::uint32_t id = e.png("wide.png", 16384, 1, PixelLayout::Rgba8);
    EXPECT_EQ(e.call("compress_estimate", {{"id", id}, {"quality", 75}, {"maxEdge", 0}}).error(),
              "That image is too large to save.");
    EXPECT_EQ(e.call("save_compress", {{"id", id}, {"quality", 75}, {"maxEdge", 0}}).error(),
              "That image is too large to save.");
    // The one file is the source: the refused save left no partial output.
    EXPECT_EQ(e.file_count(), 1u);
}

TEST(EditorCommands, SaveBytesNamesCountsAndFinishes) {
    Editor e;
    const std::string b64 = base64_encode(*encode_png_bytes(gradient_picture(12, 9, PixelLayout::Rgba8)));
    // A bg save becomes a PNG even from a .jpg, while redact keeps the source's type and writes
    // .PNG as .png. Kinds are case-sensitive: "Bg" is not "bg", so it gets the general name Edit
    // and is counted under its own text.
    const struct {
        std::string source, kind, output, item;
    } cases[] = {
        {"photo.jpg", "bg", "photo With Background.png", "Add BG"},
        {"photo.jpg", "redact", "photo Redacted.jpg", "Redact"},
        {"scan.PNG", "redact", "scan Redacted.png", "Redact"},
        {"photo.jpg", "Bg", "photo Edit.jpg", "Bg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // No source file is written; the path supplies the name and folder, and the pixels come
        // from the base64 text.
        const std::uint32_t id = e.item(e.files / c.source);
        ASSERT_TRUE(e.call("save_bytes", {{"id", id}, {"pngB64", b64}, {"kind", c.kind}}).ok());
        EXPECT_TRUE(std::filesystem::exists(e.files / c.output));
        EXPECT_GE(load_stats(stats_file_path()).by_format[c.item], 1u);
    }
    // The cases share one Editor, so the counts add up: the two redact saves give 2, and the four
    // saves give four stats events and four toasts.
    EXPECT_EQ(load_stats(stats_file_path()).by_format["Redact"], 2u);
    EXPECT_EQ(e.events_named("cv:stats"), 4u);
    EXPECT_EQ(e.toasts().size(), 4u);
}

TEST(EditorCommands, FailedSavesLeaveNothingBehind) {
    Editor e;
    const std::uint32_t id = e.item(e.files / "photo.jpg");
    const std::string valid_not_picture = base64_encode(std::vector<std::uint8_t>(30, 'a'));
    // Two stages can fail. The first three texts are refused as base64, one for a data: prefix and
    // one for a length that is no multiple of four. The last decodes to 30 bytes that are no
    // picture, so its error names the item.
    const struct {
        std::string b64, error;
    } cases[] = {
        {"Zh==", "Couldn't save: the image data was damaged."},
        {"Zg=", "Couldn't save: the image data was damaged."},
        {"data:image/png;base64,Zg==", "Couldn't save: the image data was damaged."},
        {valid_not_picture, "Couldn't read photo.jpg: file is damaged."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.call("save_bytes", {{"id", id}, {"pngB64", c.b64}, {"kind", "bg"}}).error(), c.error) << c.b64;
    // The source was never written either, so the folder must stay empty.
    EXPECT_EQ(e.file_count(), 0u);
    EXPECT_EQ(e.events_named("cv:stats"), 0u);
    EXPECT_TRUE(e.toasts().empty());
    EXPECT_TRUE(e.t.shell.windows["editor"].visible);
    // A failed save does not even create the statistics file.
    EXPECT_FALSE(std::filesystem::exists(stats_file_path()));
}

TEST(EditorCommands, TheBase64LimitIsMeasuredBeforeDecoding) {
    Editor e;
    // The item is built by hand because cmd_save_bytes is called directly, without the dispatcher
    // that looks up ids.
    const ItemPath item{e.item(e.files / "photo.jpg"), (e.files / "photo.jpg").string()};
    // 314,572,800 characters are decoded (and are no picture); one more is refused unread.
    std::string text(k_save_bytes_limit, 'A');
    // The limit itself is still allowed. It is a multiple of four, so the text needs no padding
    // and decodes to 314,572,800 / 4 × 3 = 235,929,600 bytes.
    EXPECT_EQ(cmd_save_bytes(e.t.app, item, text, "bg").error(), "Couldn't read photo.jpg: file is damaged.");
    text.push_back('A');
    // The extra character also makes the length invalid for base64, so getting the size text and
    // not the damage text shows that the length is checked first.
    EXPECT_EQ(cmd_save_bytes(e.t.app, item, text, "bg").error(), "That image is too large to save.");
}

TEST(EditorCommands, HidingTheEditorEmptiesTheCache) {
    Editor e;
    const std::uint32_t id = e.png("x.png", 50, 40, PixelLayout::Rgb8);
    ASSERT_TRUE(e.call("editor_load", {{"id", id}}).ok());
    // The counter is a running total, so it is read after the first load and later compared as a
    // difference: no new decode while the picture is cached, one more after hiding the editor.
    const std::uint64_t before = picture_cache_decode_count();
    ASSERT_TRUE(e.call("editor_has_alpha", {{"id", id}}).ok());
    EXPECT_EQ(picture_cache_decode_count(), before);
    ASSERT_TRUE(e.call("editor_hide", json::object()).ok());
    EXPECT_FALSE(e.t.shell.windows["editor"].visible);
    ASSERT_TRUE(e.call("editor_has_alpha", {{"id", id}}).ok());
    EXPECT_EQ(picture_cache_decode_count(), before + 1);
}

TEST(Backgrounds, OnlyLowerCaseWebPFilesSortedByBytes) {
    testing::TempDir dir;
    // Each file holds its own name as content, so the decoded bytes tell which file was read. A
    // bare .webp has no name before the extension and is left out.
    for (const char* name : {"b.webp", "A.webp", "a.webp", "c.WEBP", "notes.txt", ".webp"}) dir.write(name, name);
    // Opening a FIFO for reading normally blocks until a writer comes, so listing must pass over
    // it by file type, as it does the directory below.
    ASSERT_EQ(::mkfifo((dir / "fifo.webp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "d.webp");
    const auto list = list_background_pictures(dir.path());
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.name);
    // Byte order puts A (65) before a (97), and names are listed without their extension.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_EQ(base64_decode(list[0].b64).value(), std::vector<std::uint8_t>({'A', '.', 'w', 'e', 'b', 'p'}));
    EXPECT_TRUE(list_background_pictures(dir / "missing").empty());
}

TEST(Backgrounds, APictureIsLoadedOnlyByItsOwnName) {
    testing::TempDir folder;
    write_bytes(folder / "dune.webp", *encode_webp_lossless_bytes(gradient_picture(12, 8, PixelLayout::Rgb8)));
    write_bytes(folder / "broken.webp", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'});
    auto dune = load_background_picture(folder.path(), "dune");
    ASSERT_TRUE(dune) << dune.error();
    EXPECT_EQ(dune->width, 12u);
    EXPECT_FALSE(load_background_picture(folder.path(), "broken"));
    EXPECT_FALSE(load_background_picture(folder.path(), "missing"));
    // Names that could lead out of the folder or to another entry are refused. The explicit length
    // 5 keeps the zero byte inside the string; without it the name would end at "du".
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../dune", "sub/dune", std::string("du\0ne", 5)})
        EXPECT_EQ(load_background_picture(folder.path(), name).error(), "no background named " + name);
}

// What each panel sends when its Apply is pressed on a 40 × 30 picture.
struct ToolSave {
    std::string command;
    json args;  // without the id
};

// Crop, resize and compress have commands of their own; the other four panels share save_ops and
// name their tool in it. The width and height sent for redact match the 40 × 30 picture the areas
// are placed on.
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

TEST(EditorTools, EveryLabelIsAnImageToolOfTheWheel) {
    const auto panels = saves_by_panel();
    // Equal sizes, together with the lookup of each panel below, catch a tool added to one table
    // and not the other.
    ASSERT_EQ(editor_tools().size(), panels.size());
    for (const EditorTool& tool : editor_tools()) {
        const auto image_tools = tools_for_family("image");
        EXPECT_NE(std::find(image_tools.begin(), image_tools.end(), tool.label), image_tools.end()) << tool.label;
        EXPECT_EQ(find_editor_tool(tool.label)->panel, tool.panel);
        EXPECT_EQ(panels.count(tool.panel), 1u) << tool.panel;
    }
    // Tools are found by label, not by panel, so the panel name "crop" finds nothing. "Metadata"
    // is not an editor tool.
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
    // Add BG gives a PNG and Compress a JPEG whichever source is used; the other tools keep the
    // source's format. Adjust and annotate share the file name Edit but are counted apart, under
    // their panel names and not their labels.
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
    for (const EditorTool& tool : editor_tools()) {
        for (const bool jpeg : {true, false}) {
            SCOPED_TRACE(std::string(tool.label) + (jpeg ? " on .jpg" : " on .png"));
            // A new Editor for each run gives an empty folder, so the file count below is exactly
            // the source and its output.
            Editor editor;
            const std::filesystem::path source = editor.files / (jpeg ? "photo.jpg" : "scan.png");
            const Picture picture = gradient_picture(40, 30, PixelLayout::Rgb8);
            write_bytes(source, jpeg ? *encode_jpeg_bytes(picture, 95) : *encode_png_bytes(picture));
            const ToolSave& save = saves.at(tool.panel);
            json args = save.args;
            // The id is added here because it exists only once this run's source is registered.
            args["id"] = editor.item(source);
            auto answer = editor.call(save.command, args);
            ASSERT_TRUE(answer) << answer.error();

            const Expected& e = expected.at(tool.panel);
            const std::filesystem::path output = editor.files / (jpeg ? e.jpg : e.png);
            ASSERT_TRUE(std::filesystem::exists(output)) << output;
            EXPECT_EQ(editor.file_count(), 2u);
            // The format is read from the bytes, so PNG data under a .jpg name would fail.
            EXPECT_EQ(sniff_image_format(read_bytes(output)), jpeg ? e.jpg_format : e.png_format);
            const Stats stats = load_stats(stats_file_path());
            // On a map, count is 0 or 1: this shows that the item was recorded, not how many
            // times.
            EXPECT_EQ(stats.by_format.count(e.counted), 1u) << e.counted;
        }
    }
}

}  // namespace
}  // namespace corvalind
