#include "base/file_names.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(FileNames, ExtensionKeys) {
    EXPECT_EQ(document_extension_key("/a/Notes.TXT"), "txt");
    EXPECT_EQ(document_extension_key("/a/archive.tar.GZ"), "gz");
    EXPECT_EQ(document_extension_key("/a/.hidden"), "");
    EXPECT_EQ(document_extension_key("/a/README"), "");
    EXPECT_EQ(document_extension_key("/a/"), "");
    EXPECT_EQ(document_extension_key("/a/file.\xC3\x89PUB"), "\xC3\xA9pub");
}

}  // namespace
}  // namespace corvalind
