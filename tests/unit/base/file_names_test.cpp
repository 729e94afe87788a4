/*
 * Pins how a path is split into a name, an extension and a parent folder. One table feeds the same
 * paths to four extension functions, so their differences show side by side, while smaller tests
 * fix the position of the extension dot, the fallback file name and the folder an output goes to.
 * The tests work on text alone and create none of the paths they name.
 */
#include "base/file_names.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(FileNames, ExtensionKeys) {
    EXPECT_EQ(extension_unicode_lowered("/a/Notes.TXT"), "txt");
    EXPECT_EQ(extension_unicode_lowered("/a/archive.tar.GZ"), "gz");
    EXPECT_EQ(extension_unicode_lowered("/a/.hidden"), "");
    EXPECT_EQ(extension_unicode_lowered("/a/README"), "");
    EXPECT_EQ(extension_unicode_lowered("/a/"), "");
    // C3 89 is É in UTF-8 and C3 A9 is é, so this lowering reaches beyond ASCII.
    EXPECT_EQ(extension_unicode_lowered("/a/file.\xC3\x89PUB"), "\xC3\xA9pub");
}

TEST(FileNames, ExtensionDot) {
    struct Case {
        std::string_view name;
        std::optional<std::size_t> dot;
    };
    // The position counts from zero: "a.tar.gz" gives 5, its last dot, and "a." gives 1 though
    // nothing follows. A dot at 0 starts no extension, and ".." is excepted as a whole, while
    // "..." is an ordinary name with its last dot at 2.
    const Case cases[] = {
        {"a.png", 1},           {"a.tar.gz", 5},          {"a.", 1},
        {".png", std::nullopt}, {"README", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt},    {"..", std::nullopt},     {"...", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(extension_dot(c.name), c.dot) << '"' << c.name << '"';
}

// One row per name, one column per rule: where the rules part is what each
// caller relies on.
TEST(FileNames, ExtensionRules) {
    struct Case {
        const char* path;
        const char* as_written;
        const char* ascii_lowered;
        const char* unicode_lowered;
        const char* after_last_dot;
    };
    // The KELVIN SIGN row parts the two lowerings: Unicode turns it into a plain k, ASCII leaves
    // its three bytes alone. For text that is not UTF-8, both extension lowerings give nothing,
    // yet the last-dot rule keeps the raw byte and lowers the letters around it.
    const Case cases[] = {
        {"/a/Photo.JPG", "JPG", "jpg", "jpg", "jpg"},
        {"/a/b.tar.GZ", "GZ", "gz", "gz", "gz"},
        {"/a/.PDF", "", "", "", "pdf"},  // a leading dot starts no extension, but is the last dot
        {"/a/README", "", "", "", ""},
        {"/a/name.", "", "", "", ""},
        {"/a/", "", "", "", ""},
        {"..", "", "", "", ""},
        {".", "", "", "", ""},
        {"/a/x.\xC3\x89PUB", "\xC3\x89PUB", "\xC3\x89pub", "\xC3\xA9pub", "\xC3\x89pub"},
        {"/a/x.MK\xE2\x84\xAAV", "MK\xE2\x84\xAAV", "mk\xE2\x84\xAAv", "mkkv", "mk\xE2\x84\xAAv"},  // KELVIN SIGN
        {"/a/x.P\xFFG", "P\xFFG", "", "", "p\xFFg"},  // not UTF-8
        {"/a.b/file", "", "", "", ""},  // a dot in a folder is no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extension_as_written(c.path), c.as_written);
        EXPECT_EQ(extension_ascii_lowered(c.path), c.ascii_lowered);
        EXPECT_EQ(extension_unicode_lowered(c.path), c.unicode_lowered);
        EXPECT_EQ(text_after_last_dot_ascii_lowered(c.path), c.after_last_dot);
    }
}

TEST(FileNameOrDefault, GivesTheLastComponentOrFile) {
    struct Case {
        const char* path;
        const char* name;
    };
    // A trailing slash is ignored, so a folder gives its own name. Paths without a usable last
    // component, and a name that is not UTF-8, fall back to "file".
    for (Case c : {Case{"/home/u/photo.webp", "photo.webp"}, Case{"photo", "photo"}, Case{"/home/u/Photos/", "Photos"},
                   Case{"/", "file"}, Case{"", "file"}, Case{"/home/..", "file"}, Case{"/a/caf\xc3\xa9", "caf\xc3\xa9"},
                   Case{"/a/\xff.png", "file"}}) {
        EXPECT_EQ(file_name_or_default(c.path), c.name) << c.path;
    }
}

TEST(FileNames, OutputFolderBesideIsTheSourcesParentOrTheCurrentFolder) {
    EXPECT_EQ(output_folder_of("/home/a/photo.png"), std::filesystem::path("/home/a"));
    EXPECT_EQ(output_folder_of("sub/photo.png"), std::filesystem::path("sub"));
    // A bare name has an empty parent path, which is turned into "." here.
    EXPECT_EQ(output_folder_of("photo.png"), std::filesystem::path("."));
    EXPECT_EQ(output_folder_of("/photo.png"), std::filesystem::path("/"));
}

}  // namespace
}  // namespace corvalind
