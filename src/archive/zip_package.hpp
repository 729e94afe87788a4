#pragma once
// Single members of a ZIP package (DOCX, EPUB) read by name, each under a
// byte cap, straight from the open file; the archive is never loaded whole.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

struct zip;

namespace corvalind {

enum class ZipPackageOpen {
    Opened,
    CannotOpenFile,  // the system refused the file: `text` holds its words
    NotAZip,  // no readable central directory
};

enum class ZipMemberRead {
    Read,
    NotFound,  // no member of that exact name
    TooLarge,  // larger than the cap
    Damaged,  // unsupported or encrypted, bad data, wrong checksum: `text` holds the library's words
};

struct ZipMemberBytes {
    ZipMemberRead status = ZipMemberRead::NotFound;
    std::string text;  // the member's bytes, or the failure's words
};

class ZipPackage {
public:
    ZipPackage() = default;
    ~ZipPackage();
    ZipPackage(ZipPackage&& other) noexcept;
    ZipPackage& operator=(ZipPackage&& other) noexcept;

    // `text` gets the system's words when the file cannot be opened.
    static ZipPackageOpen open(const std::filesystem::path& path, ZipPackage& package, std::string& text);

    bool has_member(std::string_view name) const;
    ZipMemberBytes read_member(std::string_view name, std::uint64_t cap) const;

private:
    struct zip* m_archive = nullptr;
};

// A ZIP opened read-only straight from its file, for zip_discard. Null when
// it cannot be: `os_error` then holds the system's error number, or 0 when
// the file opened but is no ZIP.
struct zip* open_zip_read_only(const std::filesystem::path& path, int& os_error);

}  // namespace corvalind
