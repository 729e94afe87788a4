// The unpacker on packages built in the test, hostile ones included.

#include "lib/update/package_unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "archive/gzip.hpp"
#include "lib/update/update_texts.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A tar stream written member by member, ustar headers.
class TarBuilder {
public:
    // Appends one member: a 512 byte header, the data, and zeros up to the next full block. Names
    // and link targets are cut at 100 bytes, the width of their fields; a longer name needs
    // pax_path before it. It returns the builder so that calls can be chained.
    TarBuilder& add(char type, const std::string& name, const std::string& data = "", unsigned mode = 0644,
                    const std::string& link = "") {
        // Starting from zeros ends short names properly and leaves the unused fields empty.
        std::array<char, 512> header{};
        std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
        // Numbers are octal text with a closing zero byte, so an 8 byte field holds seven digits:
        // 0755 becomes 0000755.
        std::snprintf(header.data() + 100, 8, "%07o", mode);
        std::snprintf(header.data() + 108, 8, "%07o", 0u);
        std::snprintf(header.data() + 116, 8, "%07o", 0u);
        // The size field has eleven digits: 2000 bytes are written as 00000003720.
        std::snprintf(header.data() + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
        std::snprintf(header.data() + 136, 12, "%011o", 0u);
        header[156] = type;
        std::memcpy(header.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
        // The literal is split because "\000" in one piece would be read as a single octal escape,
        // and the version digits would be lost.
        std::memcpy(header.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        // The checksum is taken with its own field counted as eight spaces, so the field is filled
        // before adding up and overwritten afterwards.
        std::memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        // Bytes are added as unsigned values; a signed char above 127 would lower the sum.
        for (char ch : header) sum += static_cast<unsigned char>(ch);
        std::snprintf(header.data() + 148, 8, "%06o", sum);
        m_bytes.append(header.data(), header.size());
        m_bytes += data;
        // The outer remainder keeps full blocks from getting another one: 2000 bytes need 48
        // zeros, 512 bytes need none.
        m_bytes.append((512 - data.size() % 512) % 512, '\0');
        return *this;
    }
    TarBuilder& file(const std::string& name, const std::string& data, unsigned mode = 0644) {
        return add('0', name, data, mode);
    }
    // Writes an extended header that gives the next member its real path. The length at the start
    // of the record counts its own digits: for "../x" the rest is 11 bytes, so it reads 13; for a
    // 160 byte path the rest is 167, so it reads 170.
    TarBuilder& pax_path(const std::string& path) {
        std::string record = " path=" + path + "\n";
        std::size_t length = record.size() + 2;
        if (std::to_string(length).size() != 2) length = record.size() + std::to_string(record.size()).size();
        return add('x', "PaxHeader", std::to_string(length) + record);
    }
    // Two empty blocks of 512 bytes mark the end of a tar stream. The builder is left unchanged.
    std::string finished() const { return m_bytes + std::string(1024, '\0'); }

private:
    std::string m_bytes;
};

// Collects the compressed pieces in memory. The result is complete only after finish, which writes
// what is still held back and the gzip trailer.
std::string gzipped(const std::string& bytes) {
    std::string out;
    GzipWriter writer([&](std::span<const std::uint8_t> piece) -> Status {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return {};
    });
    EXPECT_TRUE(writer.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).ok());
    EXPECT_TRUE(writer.finish().ok());
    return out;
}

class PackageUnpackTest : public ::testing::Test {
protected:
    // The target folder is made before each test. The dir member already exists here, since
    // members are built before the constructor body runs.
    PackageUnpackTest() { fs::create_directory(dir / "new"); }

    // The package always gets the same name and replaces the one before, so strays can leave it
    // out by name.
    Status unpack(const std::string& package_bytes, const UnpackLimits& limits = {}) {
        dir.write("package.tar.gz", package_bytes);
        return unpack_update_package(dir / "package.tar.gz", dir / "new", limits);
    }

    // What the test folder holds besides the package and the new folder.
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "package.tar.gz" && name != "new") names.push_back(name);
        }
        return names;
    }

    TempDir dir;
};

TEST_F(PackageUnpackTest, UnpacksFilesFoldersAndLinksWithRwxBitsOnly) {
    TarBuilder tar;
    // The members cover a setuid file, a file whose folder was never listed, a read-only folder
    // that still has to take a file, links with absolute and relative targets, and a name too long
    // for the header.
    tar.add('5', "./", "", 0755)
        .file("./corvalind", "#!/bin/sh\n", 04755)
        .file("resources/bg/one.png", "png")  // parents made
        .add('5', "resources/locked/", "", 0500)
        .file("resources/locked/inside", "x", 0444)
        .add('2', "resources/ffmpeg", "", 0777, "/usr/bin/ffmpeg")
        .add('2', "latest", "", 0777, "corvalind")
        .pax_path("resources/" + std::string(150, 'n'))
        .file("ignored-by-pax", "long")
        .file("corvalind-tree.json", R"({"name":"corvalind"})");
    Status result = unpack(gzipped(tar.finished()));
    ASSERT_TRUE(result.ok()) << result.error();

    const fs::path root = dir / "new";
    struct stat info {};
    ASSERT_EQ(::stat((root / "corvalind").c_str(), &info), 0);
    // The mask is 07777 and not 0777 so that a surviving setuid bit would show.
    EXPECT_EQ(info.st_mode & 07777, 0755u);  // setuid dropped, execute kept
    EXPECT_EQ(dir.read("new/resources/bg/one.png"), "png");
    ASSERT_EQ(::stat((root / "resources/locked").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);  // the owner keeps write access to replace it later
    EXPECT_EQ(dir.read("new/resources/locked/inside"), "x");
    // Reads the link's own text, so the test does not need ffmpeg to be installed.
    EXPECT_EQ(fs::read_symlink(root / "resources/ffmpeg"), "/usr/bin/ffmpeg");
    EXPECT_EQ(fs::read_symlink(root / "latest"), "corvalind");
    // The path is 160 bytes long, more than the 100 of the name field, so it can only have come
    // from the extended header.
    EXPECT_EQ(dir.read("new/resources/" + std::string(150, 'n')), "long");
    EXPECT_FALSE(fs::exists(root / "ignored-by-pax"));
}

TEST_F(PackageUnpackTest, ConcatenatedGzipMembersAreOneStream) {
    const std::string tar = TarBuilder().file("a", std::string(2000, 'a')).file("b", "b").finished();
    // The cut at 1024 comes after the header and the first 512 bytes of a's data, so the second
    // gzip member starts in the middle of a file.
    Status result = unpack(gzipped(tar.substr(0, 1024)) + gzipped(tar.substr(1024)));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(dir.read("new/a"), std::string(2000, 'a'));
    EXPECT_EQ(dir.read("new/b"), "b");
}

TEST_F(PackageUnpackTest, HostilePackagesAreRefusedAndWriteNothingOutside) {
    // This stream is 2048 bytes: a header, one padded data block and two end blocks. Its first
    // 1024 bytes are therefore a whole member that lacks only the end mark.
    const std::string good = TarBuilder().file("corvalind", "ok").finished();
    std::string bad_checksum = good;
    // The new first letter lowers the byte sum by 32, while the header still carries the old
    // checksum.
    bad_checksum[0] = 'C';
    // Three MiB of zeros shrink to a small package, so only a limit on the unpacked bytes can stop
    // it; its case allows 1 MiB.
    const std::string bomb = gzipped(TarBuilder().file("zeros", std::string(3u << 20, '\0')).finished());
    struct Case {
        const char* name;
        std::string package;
        UnpackLimits limits;
    } cases[] = {
        {"parent escape", gzipped(TarBuilder().file("../x", "evil").finished()), {}},
        {"nested parent escape", gzipped(TarBuilder().file("a/../../x", "evil").finished()), {}},
        {"absolute name", gzipped(TarBuilder().file("/tmp/x", "evil").finished()), {}},
        {"pax escape", gzipped(TarBuilder().pax_path("../x").file("x", "evil").finished()), {}},
        {"hard link", gzipped(TarBuilder().file("a", "a").add('1', "b", "", 0644, "a").finished()), {}},
        {"FIFO", gzipped(TarBuilder().add('6', "fifo").finished()), {}},
        {"character device", gzipped(TarBuilder().add('3', "null").finished()), {}},
        {"file under a link",
         gzipped(TarBuilder().add('2', "out", "", 0777, "..").file("out/x", "evil").finished()),
         {}},
        {"link over a folder", gzipped(TarBuilder().file("d/x", "x").add('2', "d", "", 0777, "..").finished()), {}},
        {"same file twice", gzipped(TarBuilder().file("a", "1").file("a", "2").finished()), {}},
        {"size bomb", bomb, UnpackLimits{100'000, 1u << 20}},
        {"too many members", gzipped(TarBuilder().file("a", "").file("b", "").file("c", "").finished()),
         UnpackLimits{2, 2ull << 30}},
        {"bad checksum", gzipped(bad_checksum), {}},
        {"cut short", gzipped(good).substr(0, 40), {}},
        {"no end blocks", gzipped(good.substr(0, 1024)), {}},
        {"not gzip", good, {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with an empty folder, so a refusal cannot come from files of the case
        // before.
        fs::remove_all(dir / "new");
        fs::create_directory(dir / "new");
        Status result = unpack(c.package, c.limits);
        ASSERT_FALSE(result.ok());
        // Every kind of bad package gives the same text.
        EXPECT_EQ(result.error(), update_text::k_invalid_package);
        // The escapes with "../x" would land next to the new folder, which is where strays looks.
        EXPECT_EQ(strays(), std::vector<std::string>{});
        // Another program may own a /tmp/x, so only a regular file of four bytes, the length of
        // "evil", counts as an escape. The first test also keeps file_size from throwing when
        // there is no such file.
        EXPECT_FALSE(fs::is_regular_file("/tmp/x") && fs::file_size("/tmp/x") == 4);
    }
}

}  // namespace
}  // namespace corvalind
