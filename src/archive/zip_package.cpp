/*
 * Opens a ZIP through libzip over a buffered stdio stream and copies single members into strings,
 * each held to a byte cap. A ZipPackage owns one archive handle, which moves between objects and
 * is discarded by its last holder. Opening fails in two ways, told apart by the error number: the
 * system refused the file, or libzip did. Reading looks the name up, checks the recorded size,
 * then inflates piece by piece, and one text field carries either the content or the failure's
 * words.
 */
#include "archive/zip_package.hpp"

#include <zip.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace corvalind {

namespace {

enum class ZipMemberOutcome { Ok, Damaged, TooLarge };

// Reads an open member into `out`: at most budget + 1 bytes, and never past
// the recorded size, so an honest oversized member is refused before any
// inflating and one that inflates past or short of its record is damaged.
// The buffer grows with the data read, never to the recorded size at once.
ZipMemberOutcome read_zip_member_capped(zip_file_t* file, const zip_stat_t& stat, std::uint64_t budget,
                                        std::string& out) {
    const bool sized = stat.valid & ZIP_STAT_SIZE;
    if (sized && stat.size > budget) return ZipMemberOutcome::TooLarge;
    // The extra byte reveals an overrun: with a recorded size of 10 the cap is 11, and an eleventh
    // byte makes `filled` differ from 10. With no recorded size and a budget of 100, byte 101
    // shows that the member is too large.
    const std::uint64_t cap = sized ? stat.size + 1 : budget + 1;
    std::size_t filled = 0;
    // The recorded size is the file's claim, not its content: the buffer grows as data arrives.
    out.resize(std::size_t(std::min<std::uint64_t>(cap, 64 * 1024)));
    for (;;) {
        if (filled == out.size()) {
            if (out.size() >= cap) break;
            out.resize(std::size_t(std::min<std::uint64_t>(cap, std::uint64_t(out.size()) * 2)));
        }
        const zip_int64_t got = zip_fread(file, out.data() + filled, out.size() - filled);
        if (got < 0) return ZipMemberOutcome::Damaged;
        if (got == 0) break;
        filled += std::size_t(got);
    }
    if (sized && filled != stat.size) return ZipMemberOutcome::Damaged;
    if (filled > budget) return ZipMemberOutcome::TooLarge;
    out.resize(filled);
    return ZipMemberOutcome::Ok;
}

}  // namespace

ZipPackage::~ZipPackage() {
    if (m_archive) zip_discard(m_archive);
}

ZipPackage::ZipPackage(ZipPackage&& other) noexcept : m_archive(other.m_archive) { other.m_archive = nullptr; }

ZipPackage& ZipPackage::operator=(ZipPackage&& other) noexcept {
    // The old archive passes to `other` and is discarded when that object dies; for the temporary
    // in open() this is at the end of the statement.
    std::swap(m_archive, other.m_archive);
    return *this;
}

struct zip* open_zip_read_only(const std::filesystem::path& path, int& os_error) {
    os_error = 0;
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream) {
        os_error = errno;
        return nullptr;
    }
    // setvbuf has to come before the stream's first read or seek.
    std::setvbuf(stream, nullptr, _IOFBF, 8192);
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &zip_error);
    // Until a source exists the stream is still ours to close; afterwards the source owns it.
    if (!source) {
        std::fclose(stream);
        zip_error_fini(&zip_error);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    zip_error_fini(&zip_error);
    // libzip takes the source over only when the open succeeds.
    if (!archive) zip_source_free(source);  // also closes the stream
    return archive;
}

ZipPackageOpen ZipPackage::open(const std::filesystem::path& path, ZipPackage& package, std::string& text) {
    int os_error = 0;
    zip_t* archive = open_zip_read_only(path, os_error);
    if (!archive) {
        if (os_error == 0) return ZipPackageOpen::NotAZip;
        text = os_error_text(os_error);
        return ZipPackageOpen::CannotOpenFile;
    }
    package = ZipPackage();
    package.m_archive = archive;
    return ZipPackageOpen::Opened;
}

bool ZipPackage::has_member(std::string_view name) const {
    // libzip wants a NUL-terminated name, which a string_view doesn't promise.
    const std::string exact(name);
    return m_archive && zip_name_locate(m_archive, exact.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

ZipMemberBytes ZipPackage::read_member(std::string_view name, std::uint64_t cap) const {
    ZipMemberBytes result;
    const std::string exact(name);
    const zip_int64_t index = m_archive ? zip_name_locate(m_archive, exact.c_str(), ZIP_FL_ENC_RAW) : -1;
    if (index < 0) return result;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) != 0) {
        result.status = ZipMemberRead::Damaged;
        result.text = zip_error_strerror(zip_get_error(m_archive));
        return result;
    }
    zip_file_t* file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!file) {
        result.status = ZipMemberRead::Damaged;
        result.text = zip_error_strerror(zip_get_error(m_archive));
        return result;
    }
    // The bytes land in result.text itself, so the other outcomes have to clear or replace the
    // partial content.
    switch (read_zip_member_capped(file, stat, cap, result.text)) {
        case ZipMemberOutcome::Ok:
            result.status = ZipMemberRead::Read;
            break;
        case ZipMemberOutcome::TooLarge:
            result.status = ZipMemberRead::TooLarge;
            result.text.clear();
            break;
        case ZipMemberOutcome::Damaged:
            result.status = ZipMemberRead::Damaged;
            // Taken before zip_fclose, which frees the file and its error.
            result.text = zip_error_strerror(zip_file_get_error(file));
            break;
    }
    zip_fclose(file);
    return result;
}

}  // namespace corvalind
