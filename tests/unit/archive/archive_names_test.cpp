/*
 * Checks the text rules for archive and member names without opening an archive. The kind and the
 * output folder come from the archive's name, while a member's path is either cleaned or refused.
 * Where no usable folder name or stem can be formed, the fixed word file takes its place.
 */
#include "archive/archive_names.hpp"

#include <gtest/gtest.h>

#include "base/file_names.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

TEST(ArchiveNames, KindComesFromTheNameAlone) {
    // Letter case does not matter, and the name must be valid UTF-8. A bare .gz has nothing before
    // its extension and is no archive, yet a bare .tgz counts.
    const std::pair<const char*, ArchiveKind> cases[] = {
        {"/x/a.zip", ArchiveKind::Zip},   {"a.ZIP", ArchiveKind::Zip},
        {"a.tar", ArchiveKind::Tar},      {"a.tar.gz", ArchiveKind::TarGz},
        {"A.TAR.GZ", ArchiveKind::TarGz}, {"b.tgz", ArchiveKind::TarGz},
        {".tgz", ArchiveKind::TarGz},     {"notes.txt.gz", ArchiveKind::Gz},
        {".gz", ArchiveKind::None},       {"archive.gz.bak", ArchiveKind::None},
        {"zip", ArchiveKind::None},       {"a.", ArchiveKind::None},
        {"/x/", ArchiveKind::None},       {"bad\xff.zip", ArchiveKind::None},
        {"a.7z", ArchiveKind::None},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(archive_kind_of_name(name), kind) << name;
}

TEST(ArchiveNames, FolderNameDropsTheArchiveExtension) {
    // For .tar.gz just .gz is dropped, as removing both would leave nothing. Without .gz, ...gz is
    // ".." and ..gz is ".", neither usable as a folder name, so both become file.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Photos.TAR.GZ", "Photos"},
        {"notes.txt.gz", "notes.txt"},
        {"backup.tgz", "backup"},
        {"plain", "plain"},
        {".tar.gz", ".tar"},
        {"a.zip", "a"},
        {"/p/", "file"},
        {"bad\xff.zip", "file"},
        {"...gz", "file"},
        {"..gz", "file"},
        {".hidden", ".hidden"},
    };
    for (const auto& [name, folder] : cases) EXPECT_EQ(archive_folder_name(name), folder) << name;
}

TEST(ArchiveNames, MemberPathsAreCleanedOrRejected) {
    // Backslashes count as separators, and empty and "." parts vanish. COM1 .txt passes because
    // the part before the dot is "COM1 " with a blank, not the device name.
    const std::pair<std::string, std::string> cleaned[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"/a//b/./b.txt", "a/b/b.txt"},
        {"a/b/", "a/b"},
        {".\\a", "a"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {"xcon.txt", "xcon.txt"},
        {"COM1 .txt", "COM1 .txt"},
        {"name.", "name."},
        {"a<b>|?*", "a<b>|?*"},
    };
    for (const auto& [in, out] : cleaned) EXPECT_EQ(sanitize_archive_entry_path(in).value_or("<none>"), out) << in;

    // A device name is refused by the part before its first dot, so aux.tar.gz fails like CON.
    // Names with a NUL need an explicit length, or the literal would end there.
    const std::string rejected[] = {"../x",
                                    "a/../x",
                                    "x:y",
                                    "c:x",
                                    "...",
                                    "a/ /b",
                                    "CON",
                                    "con.txt",
                                    "CON   ",
                                    "aux.tar.gz",
                                    "Lpt9",
                                    "nul.",
                                    "",
                                    "/",
                                    "./.",
                                    std::string("a\0b", 3),
                                    std::string("x/..\0", 5)};
    for (const auto& in : rejected) EXPECT_FALSE(sanitize_archive_entry_path(in)) << in;

    std::string exact(900, 'a');
    // The slash makes parts of 450 and 449 bytes, so the 900-byte limit applies to the whole path;
    // one more byte is refused.
    exact[450] = '/';
    EXPECT_EQ(sanitize_archive_entry_path(exact).value_or(""), exact);
    EXPECT_FALSE(sanitize_archive_entry_path(exact + "b"));
}

TEST(DocumentNames, StemsAndDamagedText) {
    EXPECT_EQ(file_stem_or_file("/a/.hidden"), ".hidden");
    EXPECT_EQ(file_stem_or_file("/a/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(file_stem_or_file("/"), "file");
    EXPECT_EQ(file_stem_or_file("/a/bad\xff.txt"), "file");
    EXPECT_EQ(damaged_file_message("/docs/report.docx"), "Couldn't read report.docx: file is damaged.");
    EXPECT_EQ(damaged_file_message("/"), "Couldn't read file: file is damaged.");
}

}  // namespace
}  // namespace corvalind
