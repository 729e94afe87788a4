/*
 * Converts small Python-made archives to ZIP, TAR and GZ, then checks the output names, the bytes
 * written, the error texts and what is left in the folder. The sources are built once for the
 * suite and copied into a fresh folder for each test, because outputs land beside their source and
 * take a number when a name is in use. Results are judged by outside tools as well as by the
 * project's own readers. The last test skips conversion and drives the ZIP writer directly on a
 * file descriptor.
 */
#include "archive/packing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/zip_writer.hpp"
#include "archive_fixtures.hpp"

namespace corvalind {
namespace {

using testing::names_in;
using testing::read_file;
using testing::run_python;
using testing::run_quietly;
using testing::TempDir;

// Sources for every conversion, written by one python run.
const char* k_sources = R"(
files = {'a.txt': b'alpha' * 100, 'sub/b.txt': b'beta', 'p' * 150 + '/long.txt': b'long path'}
def tar_bytes(items):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode='w') as t:
        for n, d in items:
            i = tarfile.TarInfo(n); i.size = len(d); i.mtime = 1234567; i.mode = 0o755; i.uid = 42
            t.addfile(i, io.BytesIO(d))
    return buf.getvalue()
with zipfile.ZipFile('photos.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n, d in files.items(): z.writestr(n, d)
open('backup.tar', 'wb').write(tar_bytes(files.items()))
open('backup.tar.gz', 'wb').write(gzip.compress(tar_bytes(files.items())))
open('twice.tar', 'wb').write(tar_bytes([('same', b'1'), ('same', b'2')]))
open('notes.txt.gz', 'wb').write(gzip.compress(b'plain notes\n'))
with zipfile.ZipFile('folders.zip', 'w') as z:
    z.writestr('only/', b'')
)";

// s_dir holds the pristine sources and lives as long as the suite; m_dir is a new copy for each
// test. Tests write only to m_dir, so s_dir also serves as the reference listing of an untouched
// folder.
class Packing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        run_python(*s_dir, k_sources);
    }
    static void TearDownTestSuite() { delete s_dir; }
    void SetUp() override {
        for (const auto& item : std::filesystem::directory_iterator(s_dir->path()))
            std::filesystem::copy(item.path(), m_dir / item.path().filename());
    }
    // Only joins the path and does not look for the file, so tests can also name sources that
    // don't exist.
    std::filesystem::path source(const char* name) const { return m_dir / name; }
    TempDir m_dir;
    static TempDir* s_dir;
};
TempDir* Packing::s_dir = nullptr;

TEST_F(Packing, OutputsAreNamedByTargetAndSource) {
    struct Case {
        const char* source;
        const char* target;
        const char* output;
    };
    // Order matters, since each output stays in the folder and moves the next number on:
    // photos.zip is itself a source, so the first ZIP becomes "(2)" and the second "(3)". A source
    // that is already gzipped is unwrapped by GZ: backup.tar.gz gives a bare tar, numbered because
    // backup.tar exists. In "notes.txt (2)" the number follows the whole name.
    const Case cases[] = {
        {"photos.zip", "ZIP", "photos (2).zip"},   {"photos.zip", "zip", "photos (3).zip"},
        {"photos.zip", "TAR", "photos.tar"},       {"photos.zip", "GZ", "photos.tar.gz"},
        {"backup.tar.gz", "GZ", "backup (2).tar"}, {"backup.tar.gz", "TAR", "backup (3).tar"},
        {"backup.tar.gz", "ZIP", "backup.zip"},    {"notes.txt.gz", "GZ", "notes.txt"},
        {"notes.txt.gz", "gz", "notes.txt (2)"},   {"notes.txt.gz", "ZIP", "notes.txt.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        auto out = convert_archive_to_target(source(c.source), c.target);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, m_dir / c.output);
    }
    EXPECT_EQ(read_file(m_dir / "notes.txt"), "plain notes\n");
    // A temporary file still carrying "partial" in its name would mean a conversion had not
    // renamed or removed it.
    for (const auto& name : names_in(m_dir.path())) EXPECT_EQ(name.find("partial"), std::string::npos) << name;
}

TEST_F(Packing, OutputsPassIndependentCheckersWithFixedAttributes) {
    // backup.tar stores mode 0755, uid 42 and a nonzero mtime, so the fixed attributes checked
    // below can't simply have been carried over from the source.
    auto zip = convert_archive_to_target(source("backup.tar"), "ZIP");
    auto tar = convert_archive_to_target(source("photos.zip"), "TAR");
    auto tgz = convert_archive_to_target(source("backup.tar"), "GZ");
    ASSERT_TRUE(zip && tar && tgz);
    EXPECT_EQ(run_quietly("unzip -t '" + zip->string() + "'"), 0);
    EXPECT_EQ(run_quietly("tar -tvf '" + tar->string() + "'"), 0);
    EXPECT_EQ(run_quietly("bsdtar -tf '" + tgz->string() + "'"), 0);
    EXPECT_EQ(run_quietly("gzip -t '" + tgz->string() + "'"), 0);

    const std::string gz = read_file(*tgz);
    // The gzip header has no flags and a zero timestamp, so it doesn't vary with file name or
    // time. The explicit length 10 is needed because the literal contains zero bytes, which would
    // otherwise end the string early.
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
    const std::string tar_bytes = read_file(*tar);
    // Must be an ASSERT: with a shorter file the unsigned subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(tar_bytes.size(), 1024u);
    // A tar ends with two zero blocks of 512 bytes, 1024 in all.
    EXPECT_EQ(tar_bytes.substr(tar_bytes.size() - 1024), std::string(1024, '\0'));
    EXPECT_EQ(tar_bytes.size() % 512, 0u);

    // Attributes and contents as python reads them back.
    std::ofstream(m_dir / "check.py") << R"(
import sys, zipfile, tarfile
want = {'a.txt': b'alpha' * 100, 'sub/b.txt': b'beta', 'p' * 150 + '/long.txt': b'long path'}
z = zipfile.ZipFile(sys.argv[1])
assert {i.filename: z.read(i) for i in z.infolist()} == want
for i in z.infolist():
    assert i.date_time == (1980, 1, 1, 0, 0, 0) and i.compress_type == zipfile.ZIP_DEFLATED, i
    assert i.extra == b'' and (i.external_attr >> 16) == 0o100644, i
for path in sys.argv[2:]:
    t = tarfile.open(path)
    got = {}
    for m in t.getmembers():
        assert m.isfile() and m.mode == 0o644 and m.mtime == 0 and m.uid == 0 and m.uname == '', m
        got[m.name] = t.extractfile(m).read()
    assert got == want, got.keys()
    if path.endswith('.tar'):
        head = open(path, 'rb').read(512)
        assert head[257:265] == b'ustar  \0', head[257:265]
)";
    // A failed Python assert gives a nonzero exit status. The ZIP must come first, as the script
    // takes argv[1] as the ZIP and the rest as tars. The ofstream above was a temporary, so the
    // script is already flushed and closed here.
    EXPECT_EQ(std::system(("python3 '" + (m_dir / "check.py").string() + "' '" + zip->string() + "' '" + tar->string() +
                           "' '" + tgz->string() + "'")
                              .c_str()),
              0);
}

TEST_F(Packing, RefusalsLeaveNothingBehind) {
    auto duplicate = convert_archive_to_target(source("twice.tar"), "ZIP");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "invalid Zip archive: Duplicate filename: same");
    auto seven = convert_archive_to_target(source("photos.zip"), "7z");
    ASSERT_FALSE(seven);
    EXPECT_EQ(seven.error(), "can't convert photos.zip to 7Z");
    // This file doesn't exist either, yet the error is about conversion: the name is judged before
    // the file is opened. gone.tar below has a usable name and so gets as far as the system error.
    auto text = convert_archive_to_target(source("notes.txt.gz.bak"), "zip");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "can't convert notes.txt.gz.bak to zip");
    auto missing = convert_archive_to_target(source("gone.tar"), "ZIP");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read gone.tar: No such file or directory (os error 2)");
    // Has to run before the TAR conversion below, which succeeds and adds a file.
    EXPECT_EQ(names_in(m_dir.path()), names_in(s_dir->path()));

    // Both copies of a twice-stored file stay in a TAR.
    auto tar = convert_archive_to_target(source("twice.tar"), "TAR");
    ASSERT_TRUE(tar) << tar.error();
    std::uint64_t budget = k_archive_read_budget;
    auto back = read_archive_entries(*tar, ArchiveKind::Tar, "twice.tar", budget);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->entries[1].data, std::vector<std::uint8_t>{'2'});
}

TEST_F(Packing, AnArchiveOfFoldersPacksEmpty) {
    // The source's single entry is the folder "only/". Folder entries are not carried over, so
    // each output is a valid archive with no members.
    auto zip = convert_archive_to_target(source("folders.zip"), "ZIP");
    auto tar = convert_archive_to_target(source("folders.zip"), "TAR");
    auto tgz = convert_archive_to_target(source("folders.zip"), "GZ");
    ASSERT_TRUE(zip && tar && tgz);
    EXPECT_EQ(read_file(*tar), std::string(1024, '\0'));
    EXPECT_EQ(read_file(*zip).size(), 22u);  // the end record alone
    std::uint64_t budget = k_archive_read_budget;
    auto back = gunzip_file_to_memory(*tgz, budget);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::vector<std::uint8_t>(1024, 0));
}

TEST(ZipWriter, StoredMembersAndManyMembersReadBack) {
    TempDir dir;
    const auto path = dir / "many.zip";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        FileSink sink(fd, 64 * 1024);
        ZipWriter zip(sink);
        // Stored and added first so its text sits uncompressed at the start: a 30-byte local
        // header, the 8-byte name, then 20 bytes of content, which makes the 28 bytes read from
        // offset 30. An extra field in the header would shift the content.
        ASSERT_TRUE(zip.add("mimetype", "application/epub+zip", ZipMethod::Stored));
        // 70000 members exceed the 65535 that the classic end record's 16-bit count can hold, so
        // the ZIP64 records are needed.
        for (int i = 0; i < 70000; ++i)
            ASSERT_TRUE(zip.add("f/" + std::to_string(i), std::to_string(i), ZipMethod::Stored));
        ASSERT_TRUE(zip.add("caf\xc3\xa9.txt", "utf-8 name"));
        // Nothing here flushes the sink by hand, so finish() has to get the last bytes out before
        // the descriptor is closed.
        ASSERT_TRUE(zip.finish());
        ::close(fd);
    }
    // The first member is readable at a fixed offset, as EPUB readers expect.
    EXPECT_EQ(read_file(path).substr(30, 28), "mimetypeapplication/epub+zip");
    std::uint64_t budget = k_archive_read_budget;
    auto entries = read_zip_entries(path, budget);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 70002u);
    // mimetype takes index 0, so member i sits at index i + 1 and index 69999 holds "69998".
    EXPECT_EQ(std::string(entries->at(69999).data.begin(), entries->at(69999).data.end()), "69998");
    EXPECT_EQ(entries->back().path, "caf\xc3\xa9.txt");
    EXPECT_EQ(run_quietly("unzip -tq '" + path.string() + "'"), 0);
}

}  // namespace
}  // namespace corvalind
