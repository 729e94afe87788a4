// Extraction and re-packing stream every member through one buffer: members
// larger than it arrive whole, memory stays flat, and a fault halfway
// through a member publishes nothing.

#include <gtest/gtest.h>

#include "archive/archive_members.hpp"
#include "archive/extraction.hpp"
#include "archive/packing.hpp"
#include "archive_fixtures.hpp"
#include "support/peak_memory.hpp"

namespace corvalind {
namespace {

using testing::names_in;
using testing::read_file;
using testing::run_python;
using testing::TempDir;
using testing::tree_of;

// 12 MiB, many times the walk's buffer, in a pattern no run of zeros hides.
constexpr std::size_t k_big = 12u << 20;
// Four archives with the same two members. The small one comes second, so it is found only if the
// walk ends the big one at exactly the right byte. The 251-byte pattern doesn't divide a
// power-of-two buffer, so a dropped or repeated buffer shows up as a mismatch.
const char* k_make_big = R"(
big = (bytes(range(251)) * (12 * 1024 * 1024 // 251 + 1))[:12 * 1024 * 1024]
small = b'small member'
def tar_bytes():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode='w') as t:
        for n, d in [('media/big.bin', big), ('small.txt', small)]:
            i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
    return buf.getvalue()
open('big.tar', 'wb').write(tar_bytes())
open('big.tar.gz', 'wb').write(gzip.compress(tar_bytes(), 1))
with zipfile.ZipFile('deflated.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('media/big.bin', big); z.writestr('small.txt', small)
with zipfile.ZipFile('stored.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('media/big.bin', big); z.writestr('small.txt', small)
)";

// Rebuilds the script's big member independently in C++. 12 MiB is 50131 full runs of 251 bytes
// plus 31, so the inner loop also checks the size to cut the last run short.
std::string expected_big() {
    std::string big;
    big.reserve(k_big);
    while (big.size() < k_big)
        for (int b = 0; b < 251 && big.size() < k_big; ++b) big.push_back(char(b));
    return big;
}

TEST(ArchiveStreaming, MembersLargerThanTheBufferExtractWholeWithFlatMemory) {
    // Keeps the test meaningful if the buffer grows: it may be at most 12 MiB / 64, or 192 KiB.
    static_assert(k_big >= 64 * k_member_buffer_size);
    TempDir dir;
    run_python(dir, k_make_big);
    const std::string big = expected_big();
    for (const char* archive : {"big.tar", "big.tar.gz", "deflated.zip", "stored.zip"}) {
        SCOPED_TRACE(archive);
        // Path and error are folded into one string, which comes back as peak.answer; the "failed"
        // prefix tells them apart. Reading the tree back stays outside the lambda, so its 12 MiB
        // don't count towards the growth.
        const auto peak = testing::measure_peak_memory([&] {
            auto folder = extract_archive_into_folder(dir / archive);
            return folder ? folder->string() : "failed: " + folder.error();
        });
        ASSERT_TRUE(peak.ran);
        ASSERT_EQ(peak.answer.rfind("failed", 0), std::string::npos) << peak.answer;
        // The limit of 8 MiB is below the 12 MiB member, so holding even one whole copy in memory
        // would fail.
        EXPECT_LT(peak.growth, 8u << 20);
        const auto tree = tree_of(peak.answer);
        ASSERT_EQ(tree.size(), 2u);
        // Compared with == inside EXPECT_TRUE so that a mismatch doesn't print 12 MiB twice.
        EXPECT_TRUE(tree.at("media/big.bin") == big);
        EXPECT_EQ(tree.at("small.txt"), "small member");
        std::filesystem::remove_all(peak.answer);
    }
}

TEST(ArchiveStreaming, StoredZipMembersCopiedFromTheFileAreChecked) {
    // A stored member's bytes go from the archive into its file unread by
    // us; its checksum is still taken, so a changed byte is refused.
    TempDir dir;
    // data.bin is 3,072,000 bytes. The search finds its first run of 0 to 255, and one bit is
    // flipped 5000 bytes further on, so lengths and headers stay valid and only the checksum can
    // tell.
    run_python(dir, R"(
with zipfile.ZipFile('flipped.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('first.txt', b'first'); z.writestr('data.bin', bytes(range(256)) * 12000)
d = bytearray(open('flipped.zip', 'rb').read()); d[d.index(bytes(range(256))) + 5000] ^= 1
open('flipped.zip', 'wb').write(bytes(d))
with zipfile.ZipFile('empty_member.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('empty.txt', b''); z.writestr('x.txt', b'x')
)");
    auto flipped = extract_archive_into_folder(dir / "flipped.zip");
    ASSERT_FALSE(flipped);
    EXPECT_EQ(flipped.error(), "Couldn't read flipped.zip: file is damaged.");
    auto empty = extract_archive_into_folder(dir / "empty_member.zip");
    ASSERT_TRUE(empty) << empty.error();
    // A member of length zero still yields a file, and the member after it is read from the right
    // place.
    EXPECT_EQ(tree_of(*empty), (std::map<std::string, std::string>{{"empty.txt", ""}, {"x.txt", "x"}}));
    // flipped.zip leaves no folder, although its first.txt was sound and came before the damaged
    // member.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"empty_member", "empty_member.zip", "flipped.zip"}));
}

TEST(ArchiveStreaming, AMemberCutShortPublishesNothing) {
    // The first member is complete and already written when the second
    // turns out cut short: neither is published, no folder is left.
    TempDir dir;
    // Four kinds of cut. cut.tar.gz is a valid gzip stream around a shortened tar, so only the
    // tar's own sizes reveal it; in cut_stream.tar.gz the gzip stream itself ends early. cut.zip
    // loses 2,999,000 bytes from the middle of its second member but keeps the directory at the
    // end. Searching for 512 letters c skips the one in the member's name.
    run_python(dir, R"(
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode='w') as t:
    for n, d in [('done.txt', b'd' * 3000000), ('cut.bin', b'c' * 3000000)]:
        i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
whole = buf.getvalue()
cut = whole[:whole.index(b'c' * 512) + 1500000]
open('cut.tar.gz', 'wb').write(gzip.compress(cut, 1))
open('cut.tar', 'wb').write(cut)
g = gzip.compress(whole, 1)
open('cut_stream.tar.gz', 'wb').write(g[:len(g) * 3 // 4])
with zipfile.ZipFile('cut.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('done.txt', b'd' * 3000000); z.writestr('cut.bin', b'c' * 3000000)
d = open('cut.zip', 'rb').read()
at = d.index(b'c' * 512)
open('cut.zip', 'wb').write(d[:at + 1000] + d[at + 3000000:])
)");
    for (const char* archive : {"cut.tar.gz", "cut.tar", "cut_stream.tar.gz", "cut.zip"}) {
        SCOPED_TRACE(archive);
        auto result = extract_archive_into_folder(dir / archive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Couldn't read " + std::string(archive) + ": file is damaged.");
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"cut.tar", "cut.tar.gz", "cut.zip", "cut_stream.tar.gz"}));
}

TEST(ArchiveStreaming, AGzipBombIsRefusedWithFlatMemory) {
    // Just over 1 GiB of zeros in about a megabyte: as a TAR.GZ its member is
    // refused at its header; as a GZ the stream itself passes the budget,
    // found by reading it through, before any file is written.
    TempDir dir;
    // Checksum and length in the trailer are computed for the full contents, so the archive is
    // well formed and size is the only ground for refusal. The member is 1025 MiB, made of 1025
    // copies of the one-megabyte chunk; as a multiple of 512 it needs no tar padding. Both files
    // hold identical bytes, so only the name sends them down different paths.
    run_python(dir, R"(
size = (1 << 30) + (1 << 20)
i = tarfile.TarInfo('zeros.bin'); i.size = size
head = i.tobuf(format=tarfile.GNU_FORMAT)
zeros = b'\0' * (1 << 20)
# After a full flush a deflate block stands alone: one block of a megabyte of zeros, repeated.
c = zlib.compressobj(1, zlib.DEFLATED, -15)
first = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
chunk = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
last = c.compress(b'\0' * 1024) + c.flush()
crc = zlib.crc32(head)
for _ in range(size >> 20): crc = zlib.crc32(zeros, crc)
crc = zlib.crc32(b'\0' * 1024, crc)
length = (len(head) + size + 1024) & 0xFFFFFFFF
data = (b'\x1f\x8b\x08\0\0\0\0\0\0\xff' + first + chunk * (size >> 20) + last
        + struct.pack('<II', crc, length))
open('bomb.tar.gz', 'wb').write(data)
open('bomb.gz', 'wb').write(data)
)");
    for (const char* archive : {"bomb.tar.gz", "bomb.gz"}) {
        SCOPED_TRACE(archive);
        const auto peak = testing::measure_peak_memory([&] {
            auto result = extract_archive_into_folder(dir / archive);
            return result ? std::string("extracted") : result.error();
        });
        ASSERT_TRUE(peak.ran);
        EXPECT_EQ(peak.answer, "Couldn't read " + std::string(archive) + ": it is too large to open.");
        // Memory has to stay flat even though more than 1 GiB would come out of the stream.
        EXPECT_LT(peak.growth, 8u << 20);
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bomb.gz", "bomb.tar.gz"}));
}

TEST(ArchiveStreaming, RepackingStreamsWithFlatMemory) {
    TempDir dir;
    run_python(dir, k_make_big);
    const std::string big = expected_big();
    struct Case {
        const char* source;
        const char* target;
        const char* output;
    };
    // big.tar is a source, so the tar from big.tar.gz is numbered.
    const Case cases[] = {
        {"big.tar", "ZIP", "big.zip"},
        {"stored.zip", "GZ", "stored.tar.gz"},
        {"big.tar.gz", "GZ", "big (2).tar"},
        {"deflated.zip", "TAR", "deflated.tar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        const auto peak = testing::measure_peak_memory([&] {
            auto out = convert_archive_to_target(dir / c.source, c.target);
            return out ? out->string() : "failed: " + out.error();
        });
        ASSERT_TRUE(peak.ran);
        // This also catches a failed conversion, since a "failed: " string can't equal the
        // expected path.
        EXPECT_EQ(peak.answer, (dir / c.output).string());
        EXPECT_LT(peak.growth, 8u << 20);
        // The output is unpacked again outside the measurement, which shows that the repacked
        // archive is complete and not merely named correctly.
        auto back = extract_archive_into_folder(dir / c.output);
        ASSERT_TRUE(back) << back.error();
        const auto tree = tree_of(*back);
        ASSERT_EQ(tree.size(), 2u);
        EXPECT_TRUE(tree.at("media/big.bin") == big);
        std::filesystem::remove_all(*back);
    }
}

TEST(ArchiveStreaming, AGzipWithoutATarRepacksAsItsOneFile) {
    TempDir dir;
    // Two gzip members one after the other count as a single stream, so both texts must appear in
    // the output. Stopping at the first trailer would lose the second line.
    run_python(dir, R"(
open('notes.txt.gz', 'wb').write(gzip.compress(b'plain notes\n') + gzip.compress(b'second member\n'))
)");
    // The contents are no tar, so they are wrapped as one member named after the source without
    // its .gz.
    auto tar = convert_archive_to_target(dir / "notes.txt.gz", "TAR");
    ASSERT_TRUE(tar) << tar.error();
    EXPECT_EQ(*tar, dir / "notes.txt.tar");
    auto back = extract_archive_into_folder(*tar);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(tree_of(*back), (std::map<std::string, std::string>{{"notes.txt", "plain notes\nsecond member\n"}}));
    // With GZ as the target the same source is simply decompressed, with no tar around it.
    auto plain = convert_archive_to_target(dir / "notes.txt.gz", "GZ");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(read_file(*plain), "plain notes\nsecond member\n");
}

}  // namespace
}  // namespace corvalind
