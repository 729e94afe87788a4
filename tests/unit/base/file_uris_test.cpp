/*
 * Checks how paths become percent-encoded file URIs and how several paths are joined into
 * clipboard texts.
 */
#include "base/file_uris.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(FileUri, EncodesEveryByteOutsideTheUnreservedSetAndSlash) {
    struct Case {
        std::string path, uri;
    };
    const Case cases[] = {
        {"/t/a b.txt", "file:///t/a%20b.txt"},
        {"/t/\xff.png", "file:///t/%FF.png"},
        {"/t/caf\xc3\xa9", "file:///t/caf%C3%A9"},
        {"/t/A-z_0.9~", "file:///t/A-z_0.9~"},
        {"/t/100%#?&+=;,'\"\\", "file:///t/100%25%23%3F%26%2B%3D%3B%2C%27%22%5C"},
        {"/t/line\nbreak", "file:///t/line%0Abreak"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(FileUri, ListsInTheClipboardFormats) {
    const std::vector<std::filesystem::path> paths = {"/t/a b.txt", "/t/\xff"};
    EXPECT_EQ(gnome_copied_files_text(paths), "copy\nfile:///t/a%20b.txt\nfile:///t/%FF");
    // The URI list ends its last line with CRLF too; the other two formats put a newline between
    // entries and none at the end.
    EXPECT_EQ(uri_list_text(paths), "file:///t/a%20b.txt\r\nfile:///t/%FF\r\n");
    // FF is not valid UTF-8, so the plain text shows U+FFFD (EF BF BD) in its place, while the URI
    // forms keep the byte as %FF.
    EXPECT_EQ(path_lines_text(paths), "/t/a b.txt\n/t/\xef\xbf\xbd");
    EXPECT_EQ(path_lines_text({"/one"}), "/one");
}

}  // namespace
}  // namespace corvalind
