// ZIP members through libzip, streamed; a stored member is copied straight
// from the file. Names decode as UTF-8 when flagged, else as code page 437;
// folders, climbing names and unsafe names are skipped.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <cerrno>
#include <memory>
#include <optional>

#include "archive/archive_members.hpp"
#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "archive/gzip.hpp"
#include "archive/zip_package.hpp"
#include "base/file_names.hpp"
#include "base/unique_fd.hpp"

namespace corvalind {
namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Both slashes count as a root, and a letter with a colon counts as a drive even without a slash
// after it: "C:x" is refused like "C:\x".
bool starts_with_drive_or_root(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// Whether ".." parts take the name above its top ("a/../../x").
bool climbs_above_top(std::string_view name) {
    // The depth is checked after each part, not at the end: "../a" finishes at 0 but passes
    // through -1, while "a/../x" goes 1, 0, 1 and is accepted.
    long depth = 0;
    for (std::string_view part : path_parts(name, "/\\")) {
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return true;
    }
    return false;
}

// The member's cleaned path, or nothing for a member to skip.
std::optional<std::string> member_path(std::string_view name) {
    if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
    if (name.find('\0') != std::string_view::npos || starts_with_drive_or_root(name) || climbs_above_top(name))
        return std::nullopt;
    std::string slashed(name);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    return sanitize_archive_entry_path(slashed);
}

// These build the value byte by byte, so neither the host's byte order nor alignment matters: the
// bytes 50 4b 05 06 give 0x06054b50. The casts widen before the shift, which keeps the high half
// from being lost.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// Fills all `n` bytes or fails: short reads are continued, an interrupted call is repeated, and
// the end of the file before `n` counts as failure. pread takes its own offset, so readers sharing
// the descriptor don't disturb each other's position.
bool read_at(int fd, std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, dst + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += std::size_t(got);
    }
    return true;
}

// What the central directory records of one member, for copying a stored
// member straight from the file.
struct DirectoryRecord {
    std::uint64_t local_offset;
    std::uint64_t compressed_size;
    std::uint32_t crc;
    std::uint16_t method;
};

constexpr std::uint64_t k_directory_read_cap = 8u << 20;

// The central directory's records in index order, read the plain way (one
// end record, no disk spanning). Empty when that fails or disagrees with
// libzip's count: such archives are read through libzip alone.
std::vector<DirectoryRecord> read_directory_records(int fd, std::uint64_t file_size, std::uint64_t count) {
    // The end record is 22 bytes plus a comment of at most 65535, so if it is there it starts
    // within the last 65557 bytes.
    const std::size_t tail_size = std::size_t(std::min<std::uint64_t>(file_size, 0xFFFF + 22));
    std::vector<std::uint8_t> tail(tail_size);
    if (tail_size < 22 || !read_at(fd, file_size - tail_size, tail.data(), tail_size)) return {};
    std::size_t end = tail_size;
    // Searches backwards from the last place where 22 bytes fit. A signature alone isn't enough,
    // as a comment may contain the same bytes: the comment length at +20 has to reach exactly to
    // the end of the file.
    for (std::size_t at = tail_size - 22 + 1; at-- > 0;)
        if (le32(&tail[at]) == 0x06054b50 && at + 22 + le16(&tail[at + 20]) == tail_size) {
            end = at;
            break;
        }
    if (end == tail_size) return {};
    const std::uint8_t* record = &tail[end];
    std::uint64_t entries = le16(record + 10), size = le32(record + 12), offset = le32(record + 16);
    // All-ones values say that the real ones are in the ZIP64 end record. Its locator takes the 20
    // bytes just ahead of the end record and gives its offset at +8; all three values are then
    // taken from there. An archive with exactly 65535 entries and no locator ends up without
    // records.
    if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        const std::uint64_t end_at = file_size - tail_size + end;
        std::uint8_t locator[20], zip64[56];
        if (end_at < 20 || !read_at(fd, end_at - 20, locator, 20) || le32(locator) != 0x07064b50) return {};
        if (!read_at(fd, le64(locator + 8), zip64, 56) || le32(zip64) != 0x06064b50) return {};
        entries = le64(zip64 + 32);
        size = le64(zip64 + 40);
        offset = le64(zip64 + 48);
    }
    // Records are looked up by libzip's index, so a differing count makes them useless. The size
    // is bounded before it is allocated, and `offset` is compared first so that the subtraction
    // can't wrap.
    if (entries != count || size > k_directory_read_cap || offset > file_size || size > file_size - offset) return {};
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(size));
    if (!read_at(fd, offset, directory.data(), directory.size())) return {};

    std::vector<DirectoryRecord> records;
    records.reserve(std::size_t(count));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // 46 bytes is a record's fixed part. `at` never passes the end, because the lengths of
        // name, extra field and comment are checked before it advances, so the subtraction doesn't
        // wrap either. One bad record discards the whole list.
        if (directory.size() - at < 46 || le32(&directory[at]) != 0x02014b50) return {};
        const std::uint8_t* r = &directory[at];
        const std::size_t name = le16(r + 28), extra = le16(r + 30), comment = le16(r + 32);
        if (directory.size() - at - 46 < name + extra + comment) return {};
        DirectoryRecord d{le32(r + 42), le32(r + 20), le32(r + 16), le16(r + 10)};
        std::uint64_t plain_size = le32(r + 24);
        // ZIP64 values stand in the extra field for the fields that overflowed, in this order.
        for (std::size_t e = 0; e + 4 <= extra;) {
            const std::uint8_t* field = r + 46 + name + e;
            const std::size_t length = le16(field + 2);
            if (e + 4 + length > extra) break;
            if (le16(field) == 0x0001) {
                // `v` steps only over values that are present. With the plain size and the offset
                // overflowed but not the compressed size, the plain size is read at 4 and the
                // offset at 12, which is why the plain size is tracked at all. A field too short
                // leaves 0xFFFFFFFF in place.
                std::size_t v = 4;
                for (std::uint64_t* value : {&plain_size, &d.compressed_size, &d.local_offset})
                    if (*value == 0xFFFFFFFF && v + 8 <= 4 + length) {
                        *value = le64(field + v);
                        v += 8;
                    }
            }
            e += 4 + length;
        }
        records.push_back(d);
        at += 46 + name + extra + comment;
    }
    return records;
}

// Where a stored or deflated member's bytes lie in the file, when the
// directory, libzip and the local header all agree on them.
struct MemberRange {
    // Borrowed from MemberRanges, so a range is usable only as long as that object lives.
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // compressed
    bool deflated = false;
};

// Finds where members lie in the file, through a second descriptor of its own beside libzip's
// stream. An empty result is no error: the caller then reads the member through libzip.
class MemberRanges {
public:
    MemberRanges(const std::filesystem::path& path, std::uint64_t count) : m_path(path), m_count(count) {}

    std::optional<MemberRange> find(std::uint64_t index, const zip_stat_t& stat) {
        constexpr unsigned k_needed =
            ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & k_needed) != k_needed || stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
        const bool deflated = stat.comp_method == ZIP_CM_DEFLATE;
        if (!deflated && (stat.comp_method != ZIP_CM_STORE || stat.comp_size != stat.size)) return std::nullopt;
        if (!m_loaded) load();
        if (index >= m_records.size()) return std::nullopt;
        const DirectoryRecord& d = m_records[index];
        if (d.method != stat.comp_method || d.compressed_size != stat.comp_size || d.crc != stat.crc)
            return std::nullopt;
        std::uint8_t local[30];
        if (!read_at(m_fd.get(), d.local_offset, local, 30) || le32(local) != 0x04034b50 ||
            le16(local + 8) != stat.comp_method)
            return std::nullopt;
        // The local header's name and extra lengths may differ from the directory's, so the start
        // is worked out from the local ones: a header at 1000 with a name of 8 and an extra field
        // of 20 puts the data at 1058.
        const std::uint64_t data = d.local_offset + 30 + le16(local + 26) + le16(local + 28);
        if (data > m_file_size || stat.comp_size > m_file_size - data) return std::nullopt;
        return MemberRange{m_fd.get(), data, stat.comp_size, deflated};
    }

private:
    void load() {
        // Set before anything can fail, so a failed load isn't repeated; the empty list then makes
        // find() return nothing for each member.
        m_loaded = true;
        m_fd = UniqueFd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (m_fd.get() < 0 || ::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        m_file_size = std::uint64_t(st.st_size);
        m_records = read_directory_records(m_fd.get(), m_file_size, m_count);
    }

    std::filesystem::path m_path;
    std::uint64_t m_count;
    bool m_loaded = false;
    UniqueFd m_fd;
    std::uint64_t m_file_size = 0;
    std::vector<DirectoryRecord> m_records;
};

// The CRC-32 of `length` bytes of the file at `offset`.
std::optional<std::uint32_t> crc_of_region(int fd, std::uint64_t offset, std::uint64_t length,
                                           std::span<std::uint8_t> buffer) {
    std::uint32_t crc = 0;
    while (length > 0) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(length, buffer.size()));
        // The empty result compares unequal to any checksum, so the caller reports a failed read
        // as damage.
        if (!read_at(fd, offset, buffer.data(), piece)) return std::nullopt;
        crc = crc32_of(buffer.first(piece), crc);
        offset += piece;
        length -= piece;
    }
    return crc;
}

// Whether a member's content stays within its recorded size and, at its
// end, matches it and its CRC-32: what every read path checks.
enum class Piece { More, End, Damaged };

// A stored or deflated member read straight from its range of the file
// (libzip's own reads go through a small buffer, a system call each): the
// same checks of size and CRC-32, with our buffers.
class RangeReader {
public:
    RangeReader(const MemberRange& range, const zip_stat_t& stat) : m_range(range), m_size(stat.size), m_crc(stat.crc) {
        // Negative window bits mean raw deflate data, without zlib's header and trailer, as ZIP
        // stores it. If this fails, m_ready stays false and next() reports damage.
        if (m_range.deflated) m_ready = ::inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
    }
    ~RangeReader() {
        if (m_ready) ::inflateEnd(&m_z);
    }
    // A copy would share zlib's inner state and end it twice.
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    // The next piece into `out`; its length in `got`.
    Piece next(std::span<std::uint8_t> out, std::size_t& got) {
        got = 0;
        if (m_ended) return Piece::End;
        if (!m_range.deflated) {
            // Never asks for more than the recorded size: 10 bytes with a buffer of 4 come as 4, 4
            // and 2, and the fourth call gets 0 and goes to the final check.
            const std::size_t want = std::size_t(std::min<std::uint64_t>(out.size(), m_size - m_filled));
            if (want == 0) return finish();
            if (!read_at(m_range.fd, m_range.offset + m_filled, out.data(), want)) return Piece::Damaged;
            return take(out.first(want), got);
        }
        if (!m_ready) return Piece::Damaged;
        // The last output went out on the call that met the stream's end, so size and checksum are
        // judged on this one.
        if (m_stream_ended) return finish();
        for (;;) {
            // Input is refilled only when zlib has used it all, since m_input is overwritten.
            // m_consumed counts bytes read from the file, not bytes inflated.
            if (m_z.avail_in == 0 && m_consumed < m_range.length) {
                const std::size_t want =
                    std::size_t(std::min<std::uint64_t>(m_input.size(), m_range.length - m_consumed));
                if (!read_at(m_range.fd, m_range.offset + m_consumed, m_input.data(), want)) return Piece::Damaged;
                m_consumed += want;
                m_z.next_in = m_input.data();
                m_z.avail_in = uInt(want);
            }
            m_z.next_out = out.data();
            m_z.avail_out = uInt(out.size());
            const int rc = ::inflate(&m_z, Z_NO_FLUSH);
            const std::size_t produced = out.size() - m_z.avail_out;
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Piece::Damaged;
            m_stream_ended = rc == Z_STREAM_END;
            if (produced > 0) return take(out.first(produced), got);
            if (m_stream_ended) return finish();
            // No progress: only more input can help, and there is none.
            if (m_z.avail_in > 0 || m_consumed == m_range.length) return Piece::Damaged;
        }
    }

private:
    Piece take(std::span<const std::uint8_t> piece, std::size_t& got) {
        m_filled += piece.size();
        // Refused before the piece is handed out, so the caller sees no byte past the recorded
        // size.
        if (m_filled > m_size) return Piece::Damaged;
        m_running_crc = crc32_of(piece, m_running_crc);
        got = piece.size();
        return Piece::More;
    }
    Piece finish() {
        m_ended = true;
        return m_filled == m_size && m_running_crc == m_crc ? Piece::End : Piece::Damaged;
    }

    MemberRange m_range;
    std::uint64_t m_size;
    std::uint32_t m_crc;
    std::uint64_t m_filled = 0;
    std::uint32_t m_running_crc = 0;
    bool m_ended = false;
    bool m_stream_ended = false;
    z_stream m_z{};
    bool m_ready = false;
    std::uint64_t m_consumed = 0;
    // Has to stay declared after m_range, which its initialiser reads; a stored member needs no
    // input buffer.
    std::vector<std::uint8_t> m_input = std::vector<std::uint8_t>(m_range.deflated ? k_member_buffer_size : 0);
};

}  // namespace

Status walk_zip_members(const std::filesystem::path& path, std::string_view name, std::uint64_t& budget,
                        const MemberVisitor& visit) {
    int os_error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(open_zip_read_only(path, os_error));
    if (!archive) {
        if (os_error != 0) return error(archive_texts::open_failed(name, os_error_text(os_error)));
        return error(archive_texts::damaged(name));
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return error(archive_texts::damaged(name));
    // Also bounds the record list that MemberRanges reserves for this count.
    if (std::uint64_t(count) > k_archive_member_cap) return error(archive_texts::too_large(name));

    const auto damaged = [&] {
        return error(archive_texts::damaged(name));
    };
    const auto too_large = [&] {
        return error(archive_texts::too_large(name));
    };
    std::vector<std::uint8_t> buffer(k_member_buffer_size);
    MemberRanges ranges(path, std::uint64_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        // Opening refuses encrypted members and unknown methods.
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
        zip_stat_t stat;
        zip_stat_init(&stat);
        const char* stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
        // Stands before the name check, so an unreadable member ends the walk even if its name
        // would have been skipped.
        if (!file || !stored || zip_stat_index(archive.get(), index, 0, &stat) != 0) return damaged();
        auto cleaned = member_path(stored);
        if (!cleaned) continue;
        // The charge falls on each member that is kept, even an empty one. Comparing first keeps
        // the unsigned subtraction from wrapping.
        if (budget < k_archive_entry_cost) return too_large();
        budget -= k_archive_entry_cost;
        // An honest oversized member is refused before any inflating; one
        // that inflates past or short of its record is damaged.
        const bool sized = stat.valid & ZIP_STAT_SIZE;
        if (sized && stat.size > budget) return too_large();
        // Fixed before reading: `budget` shrinks with each piece while `filled` grows, so `filled`
        // is compared with this and not with what is left.
        const std::uint64_t cap = sized ? stat.size : budget;
        std::uint64_t filled = 0;
        bool ended = false;
        const auto range = ranges.find(index, stat);
        std::optional<RangeReader> direct;
        if (range) direct.emplace(*range, stat);

        MemberBytes bytes{
            .next = [&]() -> Result<std::span<const std::uint8_t>> {
                if (ended) return std::span<const std::uint8_t>();
                if (direct) {
                    std::size_t got = 0;
                    switch (direct->next(buffer, got)) {
                        case Piece::Damaged:
                            return damaged();
                        case Piece::End:
                            ended = true;
                            return std::span<const std::uint8_t>();
                        case Piece::More:
                            break;
                    }
                    filled += got;
                    // Can't wrap: a direct read needs a recorded size, which was checked against
                    // the budget, and RangeReader gives out no more than that.
                    budget -= got;
                    return std::span<const std::uint8_t>(buffer.data(), got);
                }
                // One byte past the cap shows a member longer than its record.
                const std::uint64_t room = std::min<std::uint64_t>(cap - filled + 1, buffer.size());
                // With a cap of 10 and 10 bytes delivered, this asks for 1: getting 0 is the
                // proper end, getting 1 makes `filled` 11.
                const zip_int64_t got = zip_fread(file.get(), buffer.data(), room);
                if (got < 0) return damaged();
                if (got == 0) {
                    ended = true;
                    if (sized && filled != stat.size) return damaged();
                    return std::span<const std::uint8_t>();
                }
                filled += std::uint64_t(got);
                if (filled > cap) return sized ? damaged() : too_large();
                budget -= std::uint64_t(got);
                return std::span<const std::uint8_t>(buffer.data(), std::size_t(got));
            },
            .copy_to = {},
        };
        // Set after `bytes` exists, as the fallback hands `bytes` itself on to be read piece by
        // piece.
        bytes.copy_to = [&](int fd) -> Status {
            // A stored member not yet begun goes from file to file unread,
            // unless it is small: one read and one write cost less.
            if (!range || range->deflated || filled != 0 || ended || stat.size <= buffer.size())
                return copy_pieces_to(bytes, fd);
            switch (copy_file_region(range->fd, range->offset, stat.size, fd, buffer)) {
                case RegionCopy::Copied:
                    break;
                case RegionCopy::SourceEnded:
                    return damaged();
                case RegionCopy::Failed:
                    return error(os_error_text(errno));
            }
            // Copied unread: the checksum is taken from the file afterwards.
            if (crc_of_region(range->fd, range->offset, stat.size, buffer) != stat.crc) return damaged();
            // The same bookkeeping as next() does, so that the draining loop finds the member
            // finished.
            filled = stat.size;
            ended = true;
            budget -= stat.size;
            return {};
        };
        // `bytes` refers to locals of this pass, so the visitor must not keep it. Whatever it
        // leaves unread is drained below, which charges the budget and runs the size and checksum
        // checks even for a member it ignored.
        CV_TRY(visit(ArchiveMember{std::move(*cleaned), stat.size}, bytes));
        while (!ended) CV_TRY(bytes.next());
    }
    return {};
}

Result<std::vector<ArchiveEntry>> read_zip_entries(const std::filesystem::path& path, std::uint64_t& budget) {
    std::vector<ArchiveEntry> entries;
    // The file name goes only into error texts; on failure the entries gathered so far are
    // dropped.
    CV_TRY(walk_zip_members(path, file_name_or_default(path), budget, collect_entries_into(entries)));
    return entries;
}

}  // namespace corvalind
