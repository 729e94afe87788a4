/*
 * Pins down the tables that lead from a dragged path to the labels on the wheel. A path is first
 * classified into a family with its conversion targets; the wheel's mode then decides whether
 * those targets, the family's tools or the general file actions become the segments, or whether a
 * note stands in their place. The remaining checks cover the names shown for families and modes
 * and the JSON form of the labels. Label lists are compared element by element, so a changed order
 * fails just as a missing label does.
 */
#include "lib/wheel/families.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using Labels = std::vector<std::string>;

// The family is a short key or, for a file that can't be converted, the whole message with its
// extension; code that receives a family has to cope with both.
struct FamilyRow {
    const char* name;
    const char* family;
    Labels targets;
};

TEST(Families, EveryExtensionRowGivesItsFamilyAndTargets) {
    // Case is ignored and the last extension decides, so notes.txt.gz is an archive. A file's own
    // format is left out of its targets under any spelling: a.JPEG offers no JPG and song.aif no
    // AIFF. Archives are the exception, as bundle.zip still offers ZIP. A name without a usable
    // extension, such as Makefile, .png (the leading dot starts the name) or one with invalid
    // bytes, gives the message with nothing after its dot.
    const FamilyRow rows[] = {
        {"photo.png", "image", {"JPG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"}},
        {"PHOTO.JPG", "image", {"PNG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"}},
        {"a.JPEG", "image", {"PNG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"}},
        {"scan.tif", "image", {"JPG", "PNG", "WEBP", "AVIF", "BMP", "ICO", "PDF"}},
        {"logo.svg", "image", {"JPG", "PNG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"}},
        {"x.heic", "image", {"JPG", "PNG", "WEBP", "AVIF", "BMP", "TIFF", "ICO", "PDF"}},
        {"doc.pdf", "pdf", {"PNG", "JPG", "TXT", "DOCX", "EPUB"}},
        {"notes.md", "doc", {"DOCX", "PDF", "EPUB"}},
        {"notes.txt", "doc", {"DOCX", "PDF", "EPUB"}},
        {"report.docx", "doc", {"TXT", "PDF", "EPUB"}},
        {"book.epub", "doc", {"TXT", "DOCX", "MD"}},
        {"data.csv", "sheet", {"PDF"}},
        {"data.TSV", "sheet", {"PDF"}},
        {"clip.mp4", "video", {"MOV", "MKV", "WEBM", "AVI", "WMV", "GIF", "MP3"}},
        {"clip.m4v", "video", {"MOV", "MKV", "WEBM", "AVI", "WMV", "GIF", "MP3"}},
        {"clip.flv", "video", {"MP4", "MOV", "MKV", "WEBM", "AVI", "WMV", "GIF", "MP3"}},
        {"clip.ts", "video", {"MP4", "MOV", "MKV", "WEBM", "AVI", "WMV", "GIF", "MP3"}},
        {"song.aif", "audio", {"MP3", "M4A", "WAV", "FLAC", "OGG", "OPUS", "WMA"}},
        {"song.MP3", "audio", {"M4A", "WAV", "FLAC", "OGG", "OPUS", "AIFF", "WMA"}},
        {"song.aac", "audio", {"MP3", "M4A", "WAV", "FLAC", "OGG", "OPUS", "AIFF", "WMA"}},
        {"bundle.zip", "archive", {"ZIP", "TAR", "GZ"}},
        {"bundle.tar", "archive", {"ZIP", "TAR", "GZ"}},
        {"bundle.TAR.GZ", "archive", {"ZIP", "TAR", "GZ"}},
        {"bundle.tgz", "archive", {"ZIP", "TAR", "GZ"}},
        {"notes.txt.gz", "archive", {"ZIP", "TAR", "GZ"}},
        {"film.srt", "sub", {"VTT", "TXT"}},
        {"film.vtt", "sub", {"SRT", "TXT"}},
        {"setup.exe", "Can't convert .exe", {}},
        {"Makefile", "Can't convert .", {}},
        {".png", "Can't convert .", {}},
        {"trailing.", "Can't convert .", {}},
        {"bad.\xff\xfe", "Can't convert .", {}},
    };
    for (const auto& row : rows) {
        // Paths that do not exist go by their extension.
        const auto got = classify_dragged_path(std::filesystem::path("/nonexistent-corvalind") / row.name);
        EXPECT_EQ(got.family, row.family) << row.name;
        EXPECT_EQ(got.targets, row.targets) << row.name;
    }
}

// A real directory is a folder even when its name ends in .png. A link to a directory is not
// followed, so link.png goes by its extension and counts as an image. Creating the link throws,
// and so fails the test, where the system doesn't permit it.
TEST(Families, FoldersByTheirOwnAttributesNotByLinks) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "pictures.png");
    std::filesystem::create_directory(dir / "plain");
    std::filesystem::create_directory_symlink(dir / "plain", dir / "link.png");
    EXPECT_EQ(classify_dragged_path(dir / "pictures.png"), (DraggedFamily{"Folders", {}}));
    EXPECT_EQ(classify_dragged_path(dir / "plain"), (DraggedFamily{"Folders", {}}));
    EXPECT_EQ(classify_dragged_path(dir / "link.png").family, "image");
}

// The same label can occur in several families, as Compress does in four of them, so a tool is
// identified only by family and label together.
TEST(Families, ToolListsPerFamily) {
    EXPECT_EQ(tools_for_family("image"), (Labels{"Crop", "Add BG", "Compress", "Redact", "Resize", "Adjust", "Annotate",
                                                 "Metadata", "QR", "Tags", "Join"}));
    EXPECT_EQ(tools_for_family("pdf"), (Labels{"Split", "Merge", "Pages", "Compress"}));
    EXPECT_EQ(tools_for_family("video"),
              (Labels{"Mute", "Snapshot", "Metadata", "Compress", "Edit Tags", "Trim", "Split At", "Speed", "Join"}));
    EXPECT_EQ(tools_for_family("audio"),
              (Labels{"Compress", "Metadata", "Normalize", "Visualize", "Channels", "Edit Tags", "Trim", "Bleep"}));
    EXPECT_EQ(tools_for_family("archive"), (Labels{"Extract"}));
    // Families without tools, folders, the can't-convert message and an empty name all give an
    // empty list instead of an error.
    for (const char* none : {"doc", "sheet", "sub", "Folders", "Can't convert .exe", ""})
        EXPECT_TRUE(tools_for_family(none).empty()) << none;
}

TEST(Families, SegmentsAndNotesByMode) {
    const Labels targets{"PNG", "WEBP"};
    const Labels actions{"Copy", "Copy path", "Move to", "Copy to", "Terminal", "Show"};
    struct Row {
        WheelMode mode;
        const char* family;
        Labels targets;
        Labels segs;
        const char* note;
    };
    // Formats passes on the targets it is given, Tools ignores them (doc with TXT still has no
    // segments), and Actions gives the same six labels even for a file that can't be converted. A
    // note key comes only with an empty segment list, so the wheel has either segments or a note.
    const Row rows[] = {
        {WheelMode::Formats, "image", targets, targets, ""},
        {WheelMode::Formats, "Folders", {}, {}, "note.alt"},
        {WheelMode::Formats, "Can't convert .exe", {}, {}, "note.alt"},
        {WheelMode::Tools, "pdf", {}, {"Split", "Merge", "Pages", "Compress"}, ""},
        {WheelMode::Tools, "doc", {"TXT"}, {}, "note.no_tools"},
        {WheelMode::Tools, "sheet", {"PDF"}, {}, "note.no_tools"},
        {WheelMode::Tools, "sub", {"VTT"}, {}, "note.no_tools"},
        {WheelMode::Tools, "Folders", {}, {}, "note.no_tools"},
        {WheelMode::Actions, "Folders", {}, actions, ""},
        {WheelMode::Actions, "Can't convert .", {}, actions, ""},
    };
    for (const auto& row : rows) {
        const auto got = choose_wheel_segments(row.mode, row.family, row.targets);
        EXPECT_EQ(got.segs, row.segs) << row.family;
        EXPECT_EQ(got.note_key, row.note) << row.family;
    }
}

TEST(Families, FamilyDisplayNamesAndModeNames) {
    EXPECT_EQ(family_display_ref("image"), (CatalogueRef{"fam.image", "", ""}));
    EXPECT_EQ(family_display_ref("Folders"), (CatalogueRef{"fam.folders", "", ""}));
    // The text after the dot is split off as the value of the message's parameter e, and it may be
    // empty. An unknown family gives an empty reference, as the last of these checks shows.
    EXPECT_EQ(family_display_ref("Can't convert .exe"), (CatalogueRef{"fam.cant", "e", "exe"}));
    EXPECT_EQ(family_display_ref("Can't convert ."), (CatalogueRef{"fam.cant", "e", ""}));
    EXPECT_EQ(family_display_ref("other"), CatalogueRef{});
    EXPECT_EQ(wheel_mode_name(WheelMode::Formats), "formats");
    EXPECT_EQ(wheel_mode_name(WheelMode::Tools), "tools");
    EXPECT_EQ(wheel_mode_name(WheelMode::Actions), "actions");
    EXPECT_EQ(serialize_segment_labels({"A", "B c"}).dump(), R"(["A","B c"])");
    EXPECT_EQ(serialize_segment_labels({}).dump(), "[]");
}

}  // namespace
}  // namespace corvalind
