// Our TAR reader: ustar, GNU long names and PAX paths and sizes; only
// regular files are kept. Reads from a file through an 8 KiB buffer or from
// a decompressed stream in memory.

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "base/utf8.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_block = 512;
// GNU long names and PAX headers are held whole; real ones are tiny.
constexpr std::uint64_t k_metadata_record_cap = 16u << 20;

// Bytes from a file (through an 8 KiB buffer) or from memory.
class TarSource {
public:
    explicit TarSource(int fd) : m_fd(fd), m_buffer(8192) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) m_file_size = std::uint64_t(st.st_size);
    }
    explicit TarSource(std::span<const std::uint8_t> bytes) : m_memory(bytes) {}

    // The bytes left after those read, when known: a size field claiming more is a lie.
    std::optional<std::uint64_t> remaining() const {
        if (m_fd < 0) return m_memory.size() - m_pos;
        if (!m_file_size) return std::nullopt;
        return *m_file_size > m_delivered ? *m_file_size - m_delivered : 0;
    }

    // Up to n bytes; fewer only at the end of the data; nothing on a read error.
    std::optional<std::size_t> read(std::uint8_t* dst, std::size_t n) {
        if (n == 0) return 0;  // an empty member has no buffer to copy into
        if (m_fd < 0) {
            const std::size_t take = std::min(n, m_memory.size() - m_pos);
            if (take == 0) return 0;  // nothing left, or no data at all: no buffer to copy from
            std::memcpy(dst, m_memory.data() + m_pos, take);
            m_pos += take;
            return take;
        }
        std::size_t done = 0;
        while (done < n) {
            if (m_start < m_end) {
                const std::size_t take = std::min(n - done, m_end - m_start);
                std::memcpy(dst + done, m_buffer.data() + m_start, take);
                m_start += take;
                done += take;
                continue;
            }
            // Large pieces go straight into their destination.
            const bool direct = n - done >= m_buffer.size();
            std::uint8_t* target = direct ? dst + done : m_buffer.data();
            const std::size_t want = direct ? n - done : m_buffer.size();
            const ssize_t got = ::read(m_fd, target, want);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            if (direct) {
                done += std::size_t(got);
            } else {
                m_start = 0;
                m_end = std::size_t(got);
            }
        }
        m_delivered += done;
        return done;
    }

    // Skips up to n bytes; answers how many were there.
    std::optional<std::uint64_t> skip(std::uint64_t n) {
        if (m_fd < 0) {
            const std::uint64_t take = std::min<std::uint64_t>(n, m_memory.size() - m_pos);
            m_pos += std::size_t(take);
            return take;
        }
        std::uint64_t done = 0;
        std::uint8_t scratch[8192];
        while (done < n) {
            auto got = read(scratch, std::size_t(std::min<std::uint64_t>(n - done, sizeof scratch)));
            if (!got) return std::nullopt;
            if (*got == 0) break;
            done += *got;
        }
        return done;
    }

private:
    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0, m_end = 0;
    std::span<const std::uint8_t> m_memory;
    std::size_t m_pos = 0;
    std::optional<std::uint64_t> m_file_size;
    std::uint64_t m_delivered = 0;
};

bool claims_more_than_left(const TarSource& source, std::uint64_t size) {
    const auto left = source.remaining();
    return left && size > *left;
}

std::string_view field(const std::uint8_t* header, std::size_t offset, std::size_t length) {
    const char* start = reinterpret_cast<const char*>(header + offset);
    const void* nul = std::memchr(start, 0, length);
    return {start, nul ? std::size_t(static_cast<const char*>(nul) - start) : length};
}

std::optional<std::uint64_t> parse_octal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] != ' '; ++i) {
        if (text[i] < '0' || text[i] > '7' || value >> 60) return std::nullopt;
        value = value * 8 + std::uint64_t(text[i] - '0');
        any = true;
    }
    for (; i < text.size(); ++i)
        if (text[i] != ' ') return std::nullopt;
    if (!any) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_size(const std::uint8_t* header) {
    if (header[124] & 0x80) {  // GNU base-256 for sizes past 8 GiB
        if (header[124] == 0xFF) return std::nullopt;
        std::uint64_t value = header[124] & 0x7F;
        for (std::size_t i = 125; i < 136; ++i) {
            if (value >> 56) return std::nullopt;
            value = (value << 8) | header[i];
        }
        return value;
    }
    const std::string_view text = field(header, 124, 12);
    if (text.empty()) return 0;
    return parse_octal(text);
}

bool checksum_matches(const std::uint8_t* header) {
    const auto stored = parse_octal(field(header, 148, 8));
    if (!stored) return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < k_block; ++i) {
        const std::uint8_t byte = (i >= 148 && i < 156) ? ' ' : header[i];
        unsigned_sum += byte;
        signed_sum += static_cast<std::int8_t>(byte);
    }
    return *stored == unsigned_sum || std::int64_t(*stored) == signed_sum;
}

bool all_zero(const std::uint8_t* block) {
    for (std::size_t i = 0; i < k_block; ++i)
        if (block[i]) return false;
    return true;
}

struct PaxOverrides {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
};

// "LEN key=value\n" records; false when malformed.
bool parse_pax(std::string_view text, PaxOverrides& pax) {
    while (!text.empty()) {
        const auto space = text.find(' ');
        if (space == std::string_view::npos || space == 0) return false;
        std::uint64_t length = 0;
        for (char c : text.substr(0, space)) {
            if (c < '0' || c > '9' || length > text.size()) return false;
            length = length * 10 + std::uint64_t(c - '0');
        }
        if (length <= space + 1 || length > text.size() || text[length - 1] != '\n') return false;
        const std::string_view record = text.substr(space + 1, length - space - 2);
        text.remove_prefix(length);
        const auto equals = record.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
        if (key == "path") {
            pax.path = std::string(value);
        } else if (key == "size") {
            std::uint64_t size = 0;
            if (value.empty()) return false;
            for (char c : value) {
                if (c < '0' || c > '9' || size >> 58) return false;
                size = size * 10 + std::uint64_t(c - '0');
            }
            pax.size = size;
        }
    }
    return true;
}

Result<std::vector<ArchiveEntry>> read_tar_entries(TarSource& source, std::string_view name, std::uint64_t& budget) {
    std::vector<ArchiveEntry> entries;
    std::optional<std::string> long_name;
    PaxOverrides pax;
    std::uint8_t header[k_block];
    for (std::uint64_t members = 0;; ++members) {
        const auto got = source.read(header, k_block);
        if (!got) return error(archive_texts::damaged(name));
        if (*got == 0) break;
        if (*got < k_block) return error(archive_texts::damaged(name));
        if (all_zero(header)) break;
        if (!checksum_matches(header)) return error(archive_texts::damaged(name));
        if (members >= k_archive_member_cap) return error(archive_texts::too_large(name));
        auto size = parse_size(header);
        if (!size) return error(archive_texts::damaged(name));
        const char type = char(header[156]);
        if (pax.size && type != 'x' && type != 'g' && type != 'L' && type != 'K') size = pax.size;
        const std::uint64_t padding = (k_block - *size % k_block) % k_block;

        auto read_record = [&]() -> Result<std::string> {
            if (*size > k_metadata_record_cap) return error(archive_texts::too_large(name));
            if (claims_more_than_left(source, *size)) return error(archive_texts::damaged(name));
            std::string text(std::size_t(*size), '\0');
            const auto read = source.read(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
            if (!read || *read < text.size() || !source.skip(padding)) return error(archive_texts::damaged(name));
            return text;
        };

        if (type == 'L') {
            auto text = CV_TRY(read_record());
            while (!text.empty() && text.back() == '\0') text.pop_back();
            long_name = std::move(text);
            continue;
        }
        if (type == 'x') {
            auto text = CV_TRY(read_record());
            if (!parse_pax(text, pax)) return error(archive_texts::damaged(name));
            continue;
        }
        if (type == 'g' || type == 'K') {  // global headers and link names: no bearing on paths
            const auto skipped = source.skip(*size + padding);
            if (!skipped || *skipped < *size) return error(archive_texts::damaged(name));
            continue;
        }
        const bool regular = type == '0' || type == '\0';
        std::string stored;
        if (pax.path) {
            stored = std::move(*pax.path);
        } else if (long_name) {
            stored = std::move(*long_name);
        } else {
            stored = std::string(field(header, 0, 100));
            const bool posix = std::memcmp(header + 257, "ustar\0", 6) == 0;
            const std::string_view prefix = field(header, 345, 155);
            if (posix && !prefix.empty()) stored = std::string(prefix) + "/" + stored;
        }
        long_name.reset();
        pax = {};

        std::optional<std::string> cleaned;
        if (regular) {
            std::string text = decode_utf8_lossy(stored);
            for (char& c : text)
                if (c == '\\') c = '/';
            cleaned = sanitize_archive_entry_path(text);
        }
        if (!cleaned) {
            const auto skipped = source.skip(*size + padding);
            if (!skipped || *skipped < *size) return error(archive_texts::damaged(name));
            continue;
        }
        if (budget < k_archive_entry_cost || *size > budget - k_archive_entry_cost)
            return error(archive_texts::too_large(name));
        if (claims_more_than_left(source, *size)) return error(archive_texts::damaged(name));
        ArchiveEntry entry{std::move(*cleaned), std::vector<std::uint8_t>(std::size_t(*size))};
        const auto read = source.read(entry.data.data(), entry.data.size());
        if (!read || *read < entry.data.size() || !source.skip(padding)) return error(archive_texts::damaged(name));
        budget -= k_archive_entry_cost + *size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

ArchiveFile::~ArchiveFile() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_file(ArchiveFile file, std::string_view display_name,
                                                             std::uint64_t& budget) {
    TarSource source(file.fd());
    return read_tar_entries(source, display_name, budget);
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_tgz_bytes(std::vector<std::uint8_t> tar_bytes,
                                                                  std::string_view display_name,
                                                                  std::uint64_t& budget) {
    TarSource source{std::span<const std::uint8_t>(tar_bytes)};
    return read_tar_entries(source, display_name, budget);
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_gz_bytes(std::span<const std::uint8_t> tar_bytes,
                                                                 std::string_view display_name,
                                                                 std::uint64_t& budget) {
    TarSource source(tar_bytes);
    return read_tar_entries(source, display_name, budget);
}

}  // namespace corvalind
