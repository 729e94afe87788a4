// Our TAR reader: ustar, GNU long names and PAX paths and sizes; only
// regular files are kept. Reads a file, a gzip stream or bytes in memory,
// each member's content streamed to the visitor.

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "archive/archive_members.hpp"
#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "archive/gzip.hpp"
#include "base/numbers.hpp"
#include "base/utf8.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_block = 512;
// Headers, and small members whole, come through this buffer: one read
// serves many of them.
constexpr std::size_t k_file_buffer = 64 * 1024;
// GNU long names and PAX headers are held whole; real ones are tiny.
constexpr std::uint64_t k_metadata_record_cap = 16u << 20;

// Bytes from a file (headers through a buffer, large contents straight
// from the file where it is a regular one), from a gzip stream, or from
// memory. Read failures carry their texts.
class TarSource {
public:
    TarSource(int fd, std::string_view name) : m_fd(fd), m_name(name), m_buffer(k_file_buffer) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) m_file_size = std::uint64_t(st.st_size);
    }
    TarSource(GunzipReader& gzip, std::string_view name) : m_gzip(&gzip), m_name(name) {}
    TarSource(std::span<const std::uint8_t> bytes, std::string_view name)
        : m_memory(bytes), m_in_memory(true), m_name(name) {}

    // The bytes left after those read, when known: a size field claiming more is a lie.
    std::optional<std::uint64_t> remaining() const {
        if (m_in_memory) return m_memory.size() - m_pos;
        if (!m_file_size) return std::nullopt;
        const std::uint64_t at = m_offset - (m_end - m_start);
        return *m_file_size > at ? *m_file_size - at : 0;
    }

    // Up to n bytes; fewer only at the end of the data.
    Result<std::size_t> read(std::uint8_t* dst, std::size_t n) {
        if (n == 0) return std::size_t(0);  // an empty member has no buffer to copy into
        if (m_in_memory) {
            const std::size_t take = std::min(n, m_memory.size() - m_pos);
            if (take == 0) return std::size_t(0);  // nothing left, or no data at all: no buffer to copy from
            std::memcpy(dst, m_memory.data() + m_pos, take);
            m_pos += take;
            return take;
        }
        std::size_t done = 0;
        while (done < n) {
            if (m_gzip) {
                const std::size_t got = CV_TRY(m_gzip->read(dst + done, n - done));
                if (got == 0) break;
                done += got;
                continue;
            }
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
            const std::size_t got = CV_TRY(read_file(target, direct ? n - done : m_buffer.size()));
            if (got == 0) break;
            if (direct) {
                done += got;
            } else {
                m_start = 0;
                m_end = got;
            }
        }
        return done;
    }

    // Up to n bytes in place: memory as it lies, else read into `buffer`.
    Result<std::span<const std::uint8_t>> piece(std::size_t n, std::span<std::uint8_t> buffer) {
        if (m_in_memory) {
            const std::size_t take = std::min(n, m_memory.size() - m_pos);
            std::span<const std::uint8_t> in_place = m_memory.subspan(m_pos, take);
            m_pos += take;
            return in_place;
        }
        const std::size_t got = CV_TRY(read(buffer.data(), std::min(n, buffer.size())));
        return std::span<const std::uint8_t>(buffer.data(), got);
    }

    // Skips up to n bytes; answers how many were there.
    Result<std::uint64_t> skip(std::uint64_t n, std::span<std::uint8_t> buffer) {
        if (m_in_memory) {
            const std::uint64_t take = std::min<std::uint64_t>(n, m_memory.size() - m_pos);
            m_pos += std::size_t(take);
            return take;
        }
        if (m_file_size) {
            // A regular file: past the buffered bytes, only the position moves.
            const std::uint64_t buffered = std::min<std::uint64_t>(n, m_end - m_start);
            m_start += std::size_t(buffered);
            const std::uint64_t rest = std::min<std::uint64_t>(n - buffered, *remaining());
            m_offset += rest;
            return buffered + rest;
        }
        std::uint64_t done = 0;
        while (done < n) {
            const auto got = CV_TRY(piece(std::size_t(std::min<std::uint64_t>(n - done, buffer.size())), buffer));
            if (got.empty()) break;
            done += got.size();
        }
        return done;
    }

    // n bytes appended to `to`; a regular file's straight from it, unless
    // they are few: one read and one write then cost less than the kernel's
    // copy. Fewer bytes than n is the damaged text.
    Status copy_to(int to, std::uint64_t n, std::span<std::uint8_t> buffer) {
        if (m_file_size && n > buffer.size()) {
            const std::size_t buffered = std::size_t(std::min<std::uint64_t>(n, m_end - m_start));
            CV_TRY(write_all_bytes(to, std::span<const std::uint8_t>(m_buffer.data() + m_start, buffered)));
            m_start += buffered;
            const std::uint64_t rest = n - buffered;
            if (rest > *remaining()) return error(archive_texts::damaged(m_name));
            switch (copy_file_region(m_fd, m_offset, rest, to, buffer)) {
                case RegionCopy::Copied:
                    m_offset += rest;
                    return {};
                case RegionCopy::SourceEnded:
                    return error(archive_texts::damaged(m_name));
                case RegionCopy::Failed:
                    return error(os_error_text(errno));
            }
        }
        while (n > 0) {
            const auto got = CV_TRY(piece(std::size_t(std::min<std::uint64_t>(n, buffer.size())), buffer));
            if (got.empty()) return error(archive_texts::damaged(m_name));
            CV_TRY(write_all_bytes(to, got));
            n -= got.size();
        }
        return {};
    }

private:
    Result<std::size_t> read_file(std::uint8_t* dst, std::size_t n) {
        for (;;) {
            const ssize_t got = m_file_size ? ::pread(m_fd, dst, n, off_t(m_offset)) : ::read(m_fd, dst, n);
            if (got >= 0) {
                m_offset += std::uint64_t(got);
                return std::size_t(got);
            }
            if (errno == EINTR) continue;
            return error(archive_texts::damaged(m_name));
        }
    }

    int m_fd = -1;
    GunzipReader* m_gzip = nullptr;
    std::span<const std::uint8_t> m_memory;
    bool m_in_memory = false;
    std::string m_name;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0, m_end = 0;
    std::size_t m_pos = 0;
    std::uint64_t m_offset = 0;  // of the file's next byte not yet buffered
    std::optional<std::uint64_t> m_file_size;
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
    return parse_octal_field(text);
}

bool checksum_matches(const std::uint8_t* header) {
    const auto stored = parse_octal_field(field(header, 148, 8));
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

constexpr std::uint64_t k_max_pax_size = (std::uint64_t(10) << 58) - 1;

// "LEN key=value\n" records; false when malformed.
bool parse_pax(std::string_view text, PaxOverrides& pax) {
    while (!text.empty()) {
        const auto space = text.find(' ');
        if (space == std::string_view::npos || space == 0) return false;
        const auto parsed_length = parse_digits_up_to(text.substr(0, space), text.size());
        if (!parsed_length) return false;
        const std::uint64_t length = *parsed_length;
        if (length <= space + 1 || text[length - 1] != '\n') return false;
        const std::string_view record = text.substr(space + 1, length - space - 2);
        text.remove_prefix(length);
        const auto equals = record.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
        if (key == "path") {
            pax.path = std::string(value);
        } else if (key == "size") {
            // Far below 2^63, so offsets past the member never overflow.
            const auto size = parse_digits_up_to(value, k_max_pax_size);
            if (!size) return false;
            pax.size = *size;
        }
    }
    return true;
}

// Every regular file with a usable name goes to the visitor. From a gzip
// stream, a member's content is counted twice (in the stream, then as the
// member), so one that cannot fit twice is refused at its header.
Status walk_tar(TarSource& source, std::string_view name, std::uint64_t& budget, const MemberVisitor& visit,
                std::uint64_t& visited, bool gzipped = false) {
    std::vector<std::uint8_t> buffer(k_member_buffer_size);
    auto damaged = [&]() -> Error {
        return error(archive_texts::damaged(name));
    };
    auto too_large = [&]() -> Error {
        return error(archive_texts::too_large(name));
    };
    // A read that failed in the source keeps the source's text.
    auto read_exactly = [&](std::uint8_t* dst, std::size_t n) -> Status {
        const std::size_t got = CV_TRY(source.read(dst, n));
        if (got < n) return damaged();
        return {};
    };
    auto skip_exactly = [&](std::uint64_t n, std::uint64_t at_least) -> Status {
        const std::uint64_t got = CV_TRY(source.skip(n, buffer));
        if (got < at_least) return damaged();
        return {};
    };

    std::optional<std::string> long_name;
    PaxOverrides pax;
    std::uint8_t header[k_block];
    for (std::uint64_t members = 0;; ++members) {
        const std::size_t got = CV_TRY(source.read(header, k_block));
        if (got == 0) break;
        if (got < k_block) return damaged();
        if (all_zero(header)) break;
        if (!checksum_matches(header)) return damaged();
        if (members >= k_archive_member_cap) return too_large();
        auto size = parse_size(header);
        if (!size) return damaged();
        const char type = char(header[156]);
        if (pax.size && type != 'x' && type != 'g' && type != 'L' && type != 'K') size = pax.size;
        const std::uint64_t padding = (k_block - *size % k_block) % k_block;

        auto read_record = [&]() -> Result<std::string> {
            if (*size > k_metadata_record_cap) return too_large();
            if (claims_more_than_left(source, *size)) return damaged();
            std::string text(std::size_t(*size), '\0');
            CV_TRY(read_exactly(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
            CV_TRY(skip_exactly(padding, 0));
            return text;
        };

        if (type == 'L') {
            // The name ends at its first NUL: some writers leave other bytes
            // after it within the record's size.
            auto text = CV_TRY(read_record());
            text.resize(std::strlen(text.c_str()));
            long_name = std::move(text);
            continue;
        }
        if (type == 'x') {
            auto text = CV_TRY(read_record());
            if (!parse_pax(text, pax)) return damaged();
            continue;
        }
        if (type == 'g' || type == 'K') {  // global headers and link names: no bearing on paths
            CV_TRY(skip_exactly(*size + padding, *size));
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
            CV_TRY(skip_exactly(*size + padding, *size));
            continue;
        }
        if (budget < k_archive_entry_cost || *size > budget - k_archive_entry_cost) return too_large();
        if (gzipped && *size > (budget - k_archive_entry_cost) / 2) return too_large();
        if (claims_more_than_left(source, *size)) return damaged();
        budget -= k_archive_entry_cost + *size;

        std::uint64_t left = *size;
        MemberBytes bytes{
            .next = [&]() -> Result<std::span<const std::uint8_t>> {
                if (left == 0) return std::span<const std::uint8_t>();
                const auto piece =
                    CV_TRY(source.piece(std::size_t(std::min<std::uint64_t>(left, buffer.size())), buffer));
                if (piece.empty()) return damaged();
                left -= piece.size();
                return piece;
            },
            .copy_to = [&](int fd) { return source.copy_to(fd, std::exchange(left, 0), buffer); },
        };
        ++visited;
        CV_TRY(visit(ArchiveMember{std::move(*cleaned), *size}, bytes));
        CV_TRY(skip_exactly(left + padding, left));
    }
    return {};
}

}  // namespace

Status walk_tar_members(int fd, bool gzipped, std::string_view display_name, std::uint64_t& budget,
                        const MemberVisitor& visit, std::uint64_t* visited) {
    std::uint64_t count = 0;
    Status walked;
    if (gzipped) {
        GunzipReader gzip(fd, display_name, budget);
        TarSource source(gzip, display_name);
        walked = walk_tar(source, display_name, budget, visit, count, true);
        // The whole gzip stream is checked, also past the tar's end.
        std::vector<std::uint8_t> rest(64 * 1024);
        while (walked) {
            auto got = gzip.read(rest.data(), rest.size());
            if (!got)
                walked = std::move(got).take_error();
            else if (*got == 0)
                break;
        }
    } else {
        TarSource source(fd, display_name);
        walked = walk_tar(source, display_name, budget, visit, count);
    }
    if (visited) *visited = count;
    return walked;
}

Result<bool> gz_holds_tar_files(const std::filesystem::path& path, std::string_view display_name,
                                std::uint64_t budget) {
    auto file = CV_TRY(open_archive_file(path, display_name));
    // The stream and the members are counted apart, so that the stream's own
    // verdict is known whatever the tar does; the tar fits when both
    // together stay within the budget.
    std::uint64_t stream_left = budget, members_left = budget;
    GunzipReader gzip(file.fd(), display_name, stream_left);
    TarSource source(gzip, display_name);
    std::uint64_t visited = 0;
    const Status walked = walk_tar(
        source, display_name, members_left, [](const ArchiveMember&, MemberBytes&) { return Status(); }, visited, true);
    std::vector<std::uint8_t> rest(64 * 1024);
    for (;;) {
        const std::size_t got = CV_TRY(gzip.read(rest.data(), rest.size()));
        if (got == 0) break;
    }
    const std::uint64_t spent = (budget - stream_left) + (budget - members_left);
    return walked && visited > 0 && spent <= budget;
}

Status walk_tar_members_in_memory(std::span<const std::uint8_t> bytes, std::string_view display_name,
                                  std::uint64_t& budget, const MemberVisitor& visit) {
    TarSource source(bytes, display_name);
    std::uint64_t count = 0;
    return walk_tar(source, display_name, budget, visit, count);
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_file(ArchiveFile file, std::string_view display_name,
                                                             std::uint64_t& budget) {
    std::vector<ArchiveEntry> entries;
    CV_TRY(walk_tar_members(file.fd(), false, display_name, budget, collect_entries_into(entries)));
    return entries;
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_tgz_bytes(std::vector<std::uint8_t> tar_bytes,
                                                                  std::string_view display_name,
                                                                  std::uint64_t& budget) {
    std::vector<ArchiveEntry> entries;
    CV_TRY(walk_tar_members_in_memory(tar_bytes, display_name, budget, collect_entries_into(entries)));
    return entries;
}

Result<std::vector<ArchiveEntry>> read_tar_entries_from_gz_bytes(std::span<const std::uint8_t> tar_bytes,
                                                                 std::string_view display_name, std::uint64_t& budget) {
    std::vector<ArchiveEntry> entries;
    CV_TRY(walk_tar_members_in_memory(tar_bytes, display_name, budget, collect_entries_into(entries)));
    return entries;
}

}  // namespace corvalind
