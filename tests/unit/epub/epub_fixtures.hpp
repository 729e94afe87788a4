#pragma once
// Books and packages for the EPUB tests, written with our own ZIP writer,
// and their members read back by name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/file_sink.hpp"
#include "archive/zip_package.hpp"
#include "archive/zip_writer.hpp"

namespace corvalind::testing {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// Members in the given order, all deflated except a "mimetype".
inline void write_zip(const std::filesystem::path& path, const ZipMembers& members) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    {
        FileSink sink(fd, 0);
        ZipWriter zip(sink);
        for (const auto& [name, content] : members) {
            Status added = zip.add(name, content, name == "mimetype" ? ZipMethod::Stored : ZipMethod::Deflate);
            ASSERT_TRUE(added) << added.error();
        }
        Status finished = zip.finish();
        ASSERT_TRUE(finished) << finished.error();
    }
    ::close(fd);
}

// The member's bytes, or "<missing>".
inline std::string zip_member(const std::filesystem::path& path, std::string_view name) {
    ZipPackage package;
    std::string why;
    if (ZipPackage::open(path, package, why) != ZipPackageOpen::Opened) return "<not a zip: " + why + ">";
    ZipMemberBytes member = package.read_member(name, 1 << 24);
    return member.status == ZipMemberRead::Read ? member.text : "<missing>";
}

// Makes the member claim `size` bytes in its local and central headers, so
// that a small file stands for a huge one.
inline void claim_zip_member_size(const std::filesystem::path& zip, std::string_view member, std::uint32_t size) {
    std::ifstream in(zip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::string le{char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    for (const auto& [signature, name_at, size_at] :
         {std::tuple{std::string("PK\x03\x04"), 30, 22}, std::tuple{std::string("PK\x01\x02"), 46, 24}}) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
            if (bytes.compare(at + name_at, member.size(), member) == 0) bytes.replace(at + size_at, 4, le);
    }
    std::ofstream(zip, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string docx_document(std::string_view body_xml) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
           "main\"><w:body>" +
           std::string(body_xml) + "</w:body></w:document>";
}

}  // namespace corvalind::testing
