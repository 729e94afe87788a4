/*
 * Builds archives with Python in a temporary folder, runs extract_archive_into_folder or
 * read_archive_entries on them and compares the resulting tree, entries or error text. Several
 * tests also list what lies beside the archive, so stray files and half-made folders are noticed.
 * The reader takes a byte budget by reference and counts it down; running out gives an error of
 * its own, apart from the one for damage. Two tests bound processor time and memory as well, since
 * an archive that claims too much must be refused before the work of unpacking it.
 */
#include "archive/extraction.hpp"

#include <time.h>

#include <gtest/gtest.h>
#include <chrono>

#include "archive/archive_read.hpp"
#include "archive/zip_package.hpp"
#include "archive_fixtures.hpp"
#include "support/peak_memory.hpp"

namespace corvalind {
namespace {

using testing::names_in;
using testing::run_python;
using testing::TempDir;
using testing::tree_of;
using Tree = std::map<std::string, std::string>;

// The length 3 is given because c.bin starts with a NUL, which would otherwise end the string at
// once.
const Tree k_plain_tree = {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/deeper/c.bin", std::string("\0\1\2", 3)}};

// Python that writes k_plain_tree as the named archive.
const char* k_make_plain = R"(
files = {'a.txt': b'alpha', 'sub/b.txt': b'beta', 'sub/deeper/c.bin': b'\0\1\2'}
def tar_bytes():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode='w') as t:
        for n, d in files.items():
            i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
    return buf.getvalue()
with zipfile.ZipFile('x.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n, d in files.items(): z.writestr(n, d)
open('x.tar', 'wb').write(tar_bytes())
open('x.tar.gz', 'wb').write(gzip.compress(tar_bytes()))
open('x.tgz', 'wb').write(gzip.compress(tar_bytes()))
t = tar_bytes()
open('x.gz', 'wb').write(gzip.compress(t[:700]) + gzip.compress(t[700:]))
)";

TEST(Extraction, EveryKindExtractsIntoAFreeFolder) {
    TempDir dir;
    run_python(dir, k_make_plain);
    // x.gz has no tar in its name and stores the tar as two gzip members split at byte 700. It
    // extracts like the others only if both members are joined and the content is recognised as a
    // tar.
    for (const char* archive : {"x.zip", "x.tar", "x.tar.gz", "x.tgz", "x.gz"}) {
        SCOPED_TRACE(archive);
        auto first = extract_archive_into_folder(dir / archive);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(*first, dir / "x");
        EXPECT_EQ(tree_of(*first), k_plain_tree);
        auto second = extract_archive_into_folder(dir / archive);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*second, dir / "x (2)");
        EXPECT_EQ(tree_of(*second), k_plain_tree);
        // All five archives map to the folder x, so both outputs are cleared for the next one.
        std::filesystem::remove_all(dir / "x");
        std::filesystem::remove_all(dir / "x (2)");
    }
    // No temporary name survives anywhere.
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(item.path().string().find("partial"), std::string::npos) << item.path();
}

TEST(Extraction, GzipWithoutTarBecomesOneFile) {
    TempDir dir;
    run_python(dir, R"(
open('notes.txt.gz', 'wb').write(gzip.compress(b'hello notes\n'))
open('empty.gz', 'wb').write(gzip.compress(b''))
bad = bytearray(tarfile.TarInfo('a').tobuf()); bad[0] ^= 1   # broken checksum
open('broken.gz', 'wb').write(gzip.compress(bytes(bad) + b'\0' * 1024))
)");
    // In broken.gz one flipped bit turns the name a into a backquote without updating the header
    // checksum, so the content is not a tar and the whole stream becomes one file. An empty tree
    // marks this case, where the name alone is compared.
    const std::pair<const char*, Tree> cases[] = {
        {"notes.txt.gz", {{"notes.txt", "hello notes\n"}}},
        {"empty.gz", {{"empty", ""}}},
        {"broken.gz", {}},
    };
    for (const auto& [archive, expected] : cases) {
        SCOPED_TRACE(archive);
        auto folder = extract_archive_into_folder(dir / archive);
        ASSERT_TRUE(folder) << folder.error();
        if (!expected.empty())
            EXPECT_EQ(tree_of(*folder), expected);
        else
            EXPECT_EQ(names_in(*folder), std::vector<std::string>{"broken"});
    }
}

TEST(Extraction, HostileNamesNeverLeaveTheFolder) {
    TempDir dir;
    // The archives sit one level down, so a member such as ../evil that escaped would land in
    // inner or in the folder above and be caught by the two listings at the end.
    std::filesystem::create_directory(dir / "inner");
    run_python(dir, R"(
with zipfile.ZipFile('inner/z.zip', 'w') as z:
    for n in ['../evil', '/etc/passwd', 'C:\\x', 'a/../../up', 'ok/../fine', 'CON', 'dir/', 'good.txt', 'NULXX']:
        z.writestr(n, b'data')
d = open('inner/z.zip', 'rb').read().replace(b'NULXX', b'NU\0XX')
open('inner/z.zip', 'wb').write(d)
with tarfile.open('inner/t.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    for n in ['../evil', '/etc/passwd', 'a\\..\\..\\up', 'good.txt', 'x' * 120 + '/long.txt']:
        i = tarfile.TarInfo(n); i.size = 4; t.addfile(i, io.BytesIO(b'data'))
    l = tarfile.TarInfo('link'); l.type = tarfile.SYMTYPE; l.linkname = '/etc/passwd'; t.addfile(l)
    h = tarfile.TarInfo('hard'); h.type = tarfile.LNKTYPE; h.linkname = 'good.txt'; t.addfile(h)
    d = tarfile.TarInfo('folder'); d.type = tarfile.DIRTYPE; t.addfile(d)
    f = tarfile.TarInfo('fifo'); f.type = tarfile.FIFOTYPE; t.addfile(f)
with tarfile.open('inner/p.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    i = tarfile.TarInfo('p' * 150 + '/pax.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'pax'))
    i = tarfile.TarInfo('caf\xe9/\u4e2d.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'utf'))
)");
    // Names that climb with "..", use a drive colon or match a device are skipped without failing
    // the archive; even ok/../fine is refused, though it would stay inside. NULXX is patched to
    // hold a NUL within the same five bytes, so the offsets in the archive stay right.
    auto zip = extract_archive_into_folder(dir / "inner" / "z.zip");
    ASSERT_TRUE(zip) << zip.error();
    // libzip hands a NUL in a stored name over as a blank.
    EXPECT_EQ(tree_of(*zip), (Tree{{"good.txt", "data"}, {"NU XX", "data"}}));

    auto tar = extract_archive_into_folder(dir / "inner" / "t.tar");
    ASSERT_TRUE(tar) << tar.error();
    // An absolute tar path loses its leading slash and stays below the folder, so /etc/passwd
    // becomes etc/passwd. Links, the FIFO and the folder entry leave no file, and the 129-byte
    // name, too long for the 100-byte header field, arrives through a GNU long name record.
    EXPECT_EQ(tree_of(*tar),
              (Tree{{"etc/passwd", "data"}, {"good.txt", "data"}, {std::string(120, 'x') + "/long.txt", "data"}}));

    auto pax = extract_archive_into_folder(dir / "inner" / "p.tar");
    ASSERT_TRUE(pax) << pax.error();
    EXPECT_EQ(tree_of(*pax),
              (Tree{{std::string(150, 'p') + "/pax.txt", "pax"}, {"caf\xc3\xa9/\xe4\xb8\xad.txt", "utf"}}));

    // Beside the archives' folder only the archives and their outputs exist.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"inner"});
    EXPECT_EQ(names_in(dir / "inner"), (std::vector<std::string>{"p", "p.tar", "t", "t.tar", "z", "z.zip"}));
}

TEST(Extraction, FirstOfTwoSamePathsWinsAndTemporaryNamesNeverCollide) {
    TempDir dir;
    run_python(dir, R"(
with zipfile.ZipFile('d.zip', 'w') as z:
    z.writestr('a/b', b'first'); z.writestr('a\\b', b'second')
    z.writestr('.x.partial', b'keep me'); z.writestr('x', b'x data')
    z.writestr('.0:partial', b'never named so')
)");
    // The backslash name cleans to a/b, which is taken, so the second member is dropped without an
    // error. The member .x.partial comes before x and must survive whatever temporary name x is
    // written under. The colon in .0:partial makes that name refused.
    auto folder = extract_archive_into_folder(dir / "d.zip");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(tree_of(*folder), (Tree{{"a/b", "first"}, {".x.partial", "keep me"}, {"x", "x data"}}));
}

TEST(Extraction, FailuresLeaveNoFolder) {
    TempDir dir;
    run_python(dir, R"(
with zipfile.ZipFile('clash.zip', 'w') as z:
    z.writestr('one', b'1'); z.writestr('two', b'2'); z.writestr('a', b'file'); z.writestr('a/b', b'under a file')
with zipfile.ZipFile('clash2.zip', 'w') as z:
    z.writestr('a/b', b'x'); z.writestr('a', b'y')
with zipfile.ZipFile('folders.zip', 'w') as z:
    z.writestr('only/', b''); z.writestr('dirs/too/', b'')
with tarfile.open('nothing.tar', 'w') as t:
    d = tarfile.TarInfo('d'); d.type = tarfile.DIRTYPE; t.addfile(d)
    l = tarfile.TarInfo('l'); l.type = tarfile.SYMTYPE; l.linkname = 'x'; t.addfile(l)
    r = tarfile.TarInfo('../r'); r.size = 1; t.addfile(r, io.BytesIO(b'r'))
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w') as t:
    d = tarfile.TarInfo('d'); d.type = tarfile.DIRTYPE; t.addfile(d)
open('nothing.tar.gz', 'wb').write(gzip.compress(buf.getvalue()))
with zipfile.ZipFile('crc.zip', 'w') as z:
    z.writestr('f.txt', b'0123456789' * 10)
d = bytearray(open('crc.zip', 'rb').read()); d[d.index(b'0123456789') + 3] ^= 0xFF
open('crc.zip', 'wb').write(bytes(d))
g = bytearray(gzip.compress(b'some text for a crc check')); g[-6] ^= 0xFF
open('crc.gz', 'wb').write(bytes(g))
t = bytearray(tarfile.TarInfo('f').tobuf()); t[10] ^= 1
open('sum.tar', 'wb').write(bytes(t) + b'\0' * 1024)
open('trunc.tar.gz', 'wb').write(gzip.compress(b'x' * 5000)[:-20])
open('notzip.zip', 'wb').write(b'this is not a zip archive at all')
open('plain.txt', 'wb').write(b'text')
)");
    // clash.zip lists one and two before the conflict, so a run that had already written them must
    // clean up, and clash2.zip meets the conflict from the other side. nothing.tar holds a folder,
    // a link and a refused path, which together count as empty. In crc.gz the flipped byte lies in
    // the checksum, since the last eight bytes of a gzip file are the checksum and then the
    // length, four each.
    const std::pair<const char*, std::string> cases[] = {
        {"clash.zip", "Couldn't extract clash.zip: the archive holds a both as a file and as a folder."},
        {"clash2.zip", "Couldn't extract clash2.zip: the archive holds a both as a file and as a folder."},
        {"folders.zip", "Couldn't extract folders.zip: the archive is empty."},
        {"nothing.tar", "Couldn't extract nothing.tar: the archive is empty."},
        {"nothing.tar.gz", "Couldn't extract nothing.tar.gz: the archive is empty."},
        {"crc.zip", "Couldn't read crc.zip: file is damaged."},
        {"crc.gz", "Couldn't read crc.gz: file is damaged."},
        {"sum.tar", "Couldn't read sum.tar: file is damaged."},
        {"trunc.tar.gz", "Couldn't read trunc.tar.gz: file is damaged."},
        {"notzip.zip", "Couldn't read notzip.zip: file is damaged."},
        {"missing.zip", "Couldn't read missing.zip: No such file or directory (os error 2)"},
        {"plain.txt", "can't extract plain.txt"},
    };
    for (const auto& [archive, text] : cases) {
        SCOPED_TRACE(archive);
        auto result = extract_archive_into_folder(dir / archive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), text);
    }
    // The archives and plain.txt all have a dot in their names, while an output folder such as
    // clash or crc would have none.
    for (const auto& name : names_in(dir.path())) EXPECT_NE(name.find('.'), std::string::npos) << "left " << name;
}

// Counts the calling thread alone, so both readings must come from the thread that extracts.
std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// In bomb.zip a compressed chunk of 1 MiB of zeros, ended by a full flush so that it can be
// repeated, occurs 1024 times, and one more byte takes it past 1 GiB. In many.zip all 150,000
// directory entries point at one local header, and the count 0xFFFF sends the reader to the ZIP64
// record for the real number.
TEST(Extraction, ArchivesPastTheBudgetFailFast) {
    TempDir dir;
    // A ZIP member that records 1 GiB + 1 bytes of zeros in a few kilobytes,
    // and a TAR header announcing more than the budget with no data behind it.
    run_python(dir, R"(
c = zlib.compressobj(9, zlib.DEFLATED, -15)
chunk = c.compress(b'\0' * (1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
tail = c.compress(b'\0') + c.flush()
data = chunk * 1024 + tail
size = (1 << 30) + 1
name = b'bomb.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 33, 0, len(data), size, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 33, 0, len(data), size, len(name),
                      0, 0, 0, 0, 0, 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
open('bomb.zip', 'wb').write(local + data + central + end)
i = tarfile.TarInfo('huge'); i.size = (1 << 30) + 1
open('huge.tar', 'wb').write(i.tobuf(format=tarfile.GNU_FORMAT) + b'\0' * 1024)
# 150,000 empty members in a few hundred kilobytes: every member costs a file, so their count is capped.
header = tarfile.TarInfo('e').tobuf(format=tarfile.USTAR_FORMAT)
open('many.tar.gz', 'wb').write(gzip.compress(header * 150000 + b'\0' * 1024, 1))
name = b'e'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 33, 0, 0, 0, len(name), 0) + name
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 33, 0, 0, 0, len(name),
                      0, 0, 0, 0, 0, 0) + name
central *= 150000
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(central), len(local), 0)
zip64_end = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 150000, 150000, len(central), len(local))
locator = struct.pack('<IIQI', 0x07064b50, 0, len(local) + len(central), 1)
open('many.zip', 'wb').write(local + central + zip64_end + locator + end)
)");
    // Bounded in the thread's processor time, which a busy machine does not stretch: inflating the bomb or
    // creating the members would take many times these.
    struct Case {
        const char* archive;
        std::chrono::milliseconds within;
    };
    using std::chrono::milliseconds;
    // The first two can be refused from the recorded size. The other two are allowed ten times as
    // long: many.tar.gz holds 150,000 x 512 = 76.8 million bytes of headers once inflated.
    for (const Case& c : {Case{"bomb.zip", milliseconds(1000)}, Case{"huge.tar", milliseconds(1000)},
                          Case{"many.tar.gz", milliseconds(10000)}, Case{"many.zip", milliseconds(10000)}}) {
        SCOPED_TRACE(c.archive);
        const auto start = thread_cpu_time();
        auto result = extract_archive_into_folder(dir / c.archive);
        const auto took = thread_cpu_time() - start;
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Couldn't read " + std::string(c.archive) + ": it is too large to open.");
        EXPECT_LT(took, c.within);
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bomb.zip", "huge.tar", "many.tar.gz", "many.zip"}));
}

TEST(Extraction, EmptyMembersOfAGzippedTarExtract) {
    // An empty member read from memory has no buffer to copy into.
    TempDir dir;
    run_python(dir, R"(
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w') as t:
    for n, d in [('empty.txt', b''), ('full.txt', b'x')]:
        i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
open('e.tar.gz', 'wb').write(gzip.compress(buf.getvalue()))
)");
    auto result = extract_archive_into_folder(dir / "e.tar.gz");
    ASSERT_TRUE(result) << result.error();
    // full.txt stands after the empty member to show that reading goes on from the right place.
    EXPECT_EQ(tree_of(*result), (Tree{{"empty.txt", ""}, {"full.txt", "x"}}));
}

TEST(Extraction, GnuLongNamesEndAtTheirFirstNul) {
    // Some writers leave bytes after the NUL that ends a long name or link
    // name, within the record's size.
    TempDir dir;
    run_python(dir, R"(
def member(name, kind, data=b'', link=''):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link
    i.size = len(data)
    return i.tobuf(format=tarfile.GNU_FORMAT) + data + b'\0' * (-len(data) % 512)
name = 'd' * 120 + '/long name.txt'
target = 't' * 130
tar = (member('././@LongLink', tarfile.GNUTYPE_LONGNAME, name.encode() + b'\0left over')
       + member(name[:100], tarfile.REGTYPE, b'hello')
       + member('././@LongLink', tarfile.GNUTYPE_LONGLINK, target.encode() + b'\0left over')
       + member('link', tarfile.SYMTYPE, link=target[:100])
       + member('short.txt', tarfile.REGTYPE, b'ok') + b'\0' * 1024)
open('n.tar', 'wb').write(tar)
)");
    // The name has 134 bytes. The record stores 144, with a NUL and "left over" behind it, and the
    // header itself repeats just the first 100, so taking either of those lengths gives a wrong
    // path.
    const std::string long_name = std::string(120, 'd') + "/long name.txt";
    auto extracted = extract_archive_into_folder(dir / "n.tar");
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(tree_of(*extracted), (Tree{{long_name, "hello"}, {"short.txt", "ok"}}));

    std::uint64_t budget = k_archive_read_budget;
    // This lists the entries without extracting them. The link is absent, and its long target name
    // must not be carried over to short.txt, the member after it.
    auto listed = read_archive_entries(dir / "n.tar", ArchiveKind::Tar, "n.tar", budget);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> paths;
    for (const ArchiveEntry& entry : listed->entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{long_name, "short.txt"}));
}

TEST(ArchiveReading, SizesTheBytesCannotHoldAllocateNothing) {
    // A TAR header and a ZIP member each claim 512 MiB, within the budget, over a few bytes of data.
    TempDir dir;
    // The ZIP size is changed both in the local header, at offset 22, and in the central
    // directory, at offset 24, so the two records agree with each other and the data alone
    // contradicts them.
    run_python(dir, R"(
i = tarfile.TarInfo('claims'); i.size = 512 << 20
open('claims.tar', 'wb').write(i.tobuf(format=tarfile.GNU_FORMAT) + b'data')
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('short.txt', b'hello')
data = bytearray(buf.getvalue())
for signature, size_at in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    at = data.find(signature)
    data[at + size_at:at + size_at + 4] = struct.pack('<I', 512 << 20)
open('short.zip', 'wb').write(bytes(data))
)");
    struct Case {
        const char* archive;
        ArchiveKind kind;
    };
    for (const Case& c : {Case{"claims.tar", ArchiveKind::Tar}, Case{"short.zip", ArchiveKind::Zip}}) {
        SCOPED_TRACE(c.archive);
        const auto peak = testing::measure_peak_memory([&] {
            std::uint64_t budget = k_archive_read_budget;
            auto read = read_archive_entries(dir / c.archive, c.kind, c.archive, budget);
            return read ? std::string("read") : read.error();
        });
        // Without a completed run the answer and the growth mean nothing, so this check comes
        // first.
        ASSERT_TRUE(peak.ran);
        EXPECT_EQ(peak.answer, "Couldn't read " + std::string(c.archive) + ": file is damaged.");
        // One buffer of the claimed 512 MiB would already pass this 200 MiB limit.
        EXPECT_LT(peak.growth, 200u << 20);
    }
    // The document readers' parts take the same path.
    const auto part = testing::measure_peak_memory([&] {
        ZipPackage package;
        std::string why;
        if (ZipPackage::open(dir / "short.zip", package, why) != ZipPackageOpen::Opened) return "not opened: " + why;
        // read_member reports damage through its status, so the lambda turns it into a word to
        // compare.
        return package.read_member("short.txt", k_archive_read_budget).status == ZipMemberRead::Damaged
                   ? std::string("damaged")
                   : std::string("read");
    });
    ASSERT_TRUE(part.ran);
    EXPECT_EQ(part.answer, "damaged");
    EXPECT_LT(part.growth, 200u << 20);
}

TEST(ArchiveReading, TheBudgetCoversEveryByteReadOnce) {
    TempDir dir;
    run_python(dir, R"(
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w') as t:
    for n in ['a', 'b']:
        i = tarfile.TarInfo(n); i.size = 1000; t.addfile(i, io.BytesIO(b'z' * 1000))
open('t.tar', 'wb').write(buf.getvalue())
open('t.tar.gz', 'wb').write(gzip.compress(buf.getvalue()))
with zipfile.ZipFile('z.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a', b'z' * 1000); z.writestr('b', b'z' * 1000)
z = bytearray(open('z.zip', 'rb').read())
open('lying.zip', 'wb').write(bytes(z).replace(struct.pack('<I', 1000), struct.pack('<I', 10)))
)");
    // Two members of 512 + 1024 bytes and the two closing blocks make 4096, which the padding
    // raises to 10240.
    const std::uint64_t tar_stream = 10240;  // python pads tar streams to 20 blocks
    const std::uint64_t two = 2000 + 2 * k_archive_entry_cost;  // each entry also costs its fixed share
    struct Case {
        const char* archive;
        ArchiveKind kind;
        std::uint64_t budget;
        bool fits;
    };
    // The pairs sit on the exact edge: the full sum fits and one byte less does not. A plain tar
    // or ZIP pays for its members alone, while a gzipped tar pays for the inflated stream of 10240
    // bytes and for its members as well. The last case cannot even cover the stream.
    const Case cases[] = {
        {"t.tar", ArchiveKind::Tar, two, true},
        {"t.tar", ArchiveKind::Tar, two - 1, false},
        {"z.zip", ArchiveKind::Zip, two, true},
        {"z.zip", ArchiveKind::Zip, two - 1, false},
        {"t.tar.gz", ArchiveKind::TarGz, tar_stream + two, true},
        {"t.tar.gz", ArchiveKind::TarGz, tar_stream + two - 1, false},
        {"t.tar.gz", ArchiveKind::TarGz, tar_stream - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.budget));
        // A copy, because the reader counts it down in place; a fit must leave exactly 0.
        std::uint64_t budget = c.budget;
        auto read = read_archive_entries(dir / c.archive, c.kind, c.archive, budget);
        if (c.fits) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->entries.size(), 2u);
            EXPECT_EQ(budget, 0u);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), "Couldn't read " + std::string(c.archive) + ": it is too large to open.");
        }
    }
    // A member that inflates past its recorded size is damaged, whatever the budget.
    std::uint64_t budget = k_archive_read_budget;
    // The recorded sizes of the members were changed from 1000 to 10. With the full budget in
    // hand, only the mismatch can fail the read.
    auto lying = read_archive_entries(dir / "lying.zip", ArchiveKind::Zip, "lying.zip", budget);
    ASSERT_FALSE(lying);
    EXPECT_EQ(lying.error(), "Couldn't read lying.zip: file is damaged.");
}

TEST(ArchiveReading, GzipFallsBackWhenItsTarDoesNotFitTheBudget) {
    TempDir dir;
    run_python(dir, R"(
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w') as t:
    i = tarfile.TarInfo('a'); i.size = 3000; t.addfile(i, io.BytesIO(b'q' * 3000))
open('t.gz', 'wb').write(gzip.compress(buf.getvalue()))
)");
    const std::uint64_t stream = 10240;
    // Inflating takes 10240 and leaves 100, too little for the 3000-byte member. A tar.gz would be
    // refused here, but a plain .gz falls back to the inflated stream as one file named t.
    std::uint64_t budget = stream + 100;
    auto read = read_archive_entries(dir / "t.gz", ArchiveKind::Gz, "t.gz", budget);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->single_file_gz);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].path, "t");
    EXPECT_EQ(read->entries[0].data.size(), stream);
}

}  // namespace
}  // namespace corvalind
