/*
 * Unpacks a gzip tar into an existing folder in one forward pass. GunzipSource turns the file into
 * a byte stream, and Unpacker::run reads it header by header, keeps long names and PAX values for
 * the member that follows, and hands other members to place_member. Both classes work on one
 * stream position, so each branch must consume exactly a member's data and padding, or the next
 * header is read from the wrong place. Folder modes and symbolic links are only collected during
 * the pass; they are applied after it, in that order, before one syncfs.
 */
#include "lib/update/package_unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/early_writeback.hpp"
#include "base/numbers.hpp"
#include "base/unique_fd.hpp"
#include "lib/update/update_texts.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_block = 512;
constexpr std::size_t k_buffer_size = 256u << 10;
// GNU long names and PAX records are read whole; real ones are tiny.
constexpr std::uint64_t k_metadata_cap = 1u << 20;

Error invalid_package() { return error(update_text::k_invalid_package); }
// Reads errno, so it must run before another call can change it.
Error system_failure() { return error(os_error_text(errno)); }

// The unpacked tar stream, pulled from the gzip file in pieces.
class GunzipSource {
public:
    // Borrows `fd`, which must stay open as long as the source is used. 15 asks zlib for the
    // largest window, and the added 16 for a gzip wrapper. A constructor cannot return an error,
    // so a failed init is kept in m_ready and reported by the first fill.
    GunzipSource(int fd, std::uint64_t cap) : m_fd(fd), m_cap(cap), m_in(k_buffer_size), m_out(k_buffer_size) {
        m_ready = inflateInit2(&m_z, 15 + 16) == Z_OK;
    }
    ~GunzipSource() {
        if (m_ready) inflateEnd(&m_z);
    }
    // zlib's internal state points back at m_z, and two copies would both free that state.
    GunzipSource(const GunzipSource&) = delete;
    GunzipSource& operator=(const GunzipSource&) = delete;

    // Up to `max` bytes of the stream; empty at its end.
    Result<std::span<const std::uint8_t>> next(std::size_t max) {
        // The piece points into m_out and lasts only until the next call, as fill reuses the
        // buffer. It may be shorter than asked: with 300 bytes left, a request for 512 gets 300,
        // and callers loop for the rest. `max` must be above 0, since an empty piece means the end
        // of the stream.
        if (m_start == m_end) CV_TRY(fill());
        const std::size_t take = std::min(max, m_end - m_start);
        std::span<const std::uint8_t> piece(m_out.data() + m_start, take);
        m_start += take;
        return piece;
    }

    // Exactly n bytes into dst, or the invalid-package text.
    Status read_exact(std::uint8_t* dst, std::size_t n) {
        while (n > 0) {
            auto piece = next(n);
            CV_TRY(piece);
            if (piece->empty()) return invalid_package();
            std::memcpy(dst, piece->data(), piece->size());
            dst += piece->size();
            n -= piece->size();
        }
        return {};
    }

    // Skipped bytes are still unpacked and count toward the cap, as a gzip stream has no way to
    // jump ahead. A stream that ends first is an error.
    Status skip(std::uint64_t n) {
        while (n > 0) {
            auto piece = next(std::size_t(std::min<std::uint64_t>(n, k_buffer_size)));
            CV_TRY(piece);
            if (piece->empty()) return invalid_package();
            n -= piece->size();
        }
        return {};
    }

private:
    // Refills m_out and leaves it empty only at the end of the stream. One inflate call can take
    // input without giving output, for instance while reading a gzip header, so the loop goes on
    // until there are bytes; otherwise next would report a false end.
    Status fill() {
        if (!m_ready) return invalid_package();
        m_start = m_end = 0;
        while (m_end == 0 && !m_finished) {
            // Reads only once the old input is used up, since the read overwrites m_in from its
            // start.
            if (m_z.avail_in == 0 && !m_input_ended) {
                ssize_t got;
                do got = ::read(m_fd, m_in.data(), m_in.size());
                while (got < 0 && errno == EINTR);
                if (got < 0) return system_failure();
                if (got == 0) m_input_ended = true;
                m_z.next_in = m_in.data();
                m_z.avail_in = uInt(got);
            }
            m_z.next_out = m_out.data();
            m_z.avail_out = uInt(m_out.size());
            // Z_BUF_ERROR is not fatal in itself: it means that no progress was possible. While
            // the file may have more, the next pass reads it; after the file's end it means the
            // stream is incomplete.
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            m_end = m_out.size() - m_z.avail_out;
            // A member can end with input left in m_in, which then belongs to the next member.
            // inflateReset leaves next_in and avail_in alone, so those bytes are not lost.
            if (rc == Z_STREAM_END) {
                // Further gzip members continue the stream.
                if (m_z.avail_in == 0 && !refill_after_member())
                    m_finished = true;
                else if (inflateReset(&m_z) != Z_OK)
                    return invalid_package();
            } else if (rc == Z_BUF_ERROR && m_input_ended) {
                return invalid_package();  // cut short
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return invalid_package();
            }
            // Counts the whole stream, tar headers and padding included. The check runs before
            // next hands anything out, so at most one buffer beyond the cap is unpacked and none
            // of it reaches a caller.
            m_total += m_end;
            if (m_total > m_cap) return invalid_package();
        }
        return {};
    }

    // After a member's end with no input left: reads on to see whether another member follows.
    bool refill_after_member() {
        if (m_input_ended) return false;
        ssize_t got;
        do got = ::read(m_fd, m_in.data(), m_in.size());
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            m_input_ended = true;
            return false;
        }
        m_z.next_in = m_in.data();
        m_z.avail_in = uInt(got);
        return true;
    }

    int m_fd;
    std::uint64_t m_cap;
    std::uint64_t m_total = 0;
    z_stream m_z{};
    bool m_ready = false;
    // This marks the end of the file, m_finished the end of the stream. The first can come
    // earlier, while zlib still has output to give.
    bool m_input_ended = false;
    bool m_finished = false;
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_out;
    // m_out from m_start up to m_end is unpacked but not yet handed out.
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

std::optional<std::uint64_t> octal_field(const std::uint8_t* field, std::size_t size) {
    return parse_octal_field(std::string_view(reinterpret_cast<const char*>(field), size));
}

// A field filled to its full width has no zero byte, such as a name of exactly 100 characters, so
// the search is bounded by `size`.
std::string text_field(const std::uint8_t* field, std::size_t size) {
    const auto* end = std::find(field, field + size, std::uint8_t(0));
    return std::string(field, end);
}

// The stored sum is defined with its own 8 bytes taken as spaces, so they add 8 * 32 = 256
// whatever they hold.
bool checksum_matches(const std::uint8_t* header) {
    const auto stored = octal_field(header + 148, 8);
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < k_block; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
    return sum == *stored;
}

// The member's name as "/"-joined components, without "." ones; nothing for
// an absolute name or one that climbs with "..".
std::optional<std::vector<std::string>> clean_components(std::string_view name) {
    // "./a//b/" gives "a" and "b", and "./" gives no components, which stands for the root.
    // "a/../b" is refused although it would stay inside.
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

// For "a", "b", "c" a count of 2 gives "a/b"; a count of 0 gives an empty path, which stands for
// the root.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
    return path;
}

// PAX records "len key=value\n": path, linkpath and size matter here.
struct PaxValues {
    std::optional<std::string> path;
    std::optional<std::string> link;
    std::optional<std::uint64_t> size;
};

// The length counts the whole record, its own digits and the newline included. In "9 path=a\n" the
// space is at 1, so the record text starts at 2 and has 9 - 1 - 2 = 6 characters, "path=a".
// Unknown keys are passed over, and a repeated key keeps its last value.
Result<PaxValues> parse_pax(std::string_view records) {
    PaxValues values;
    while (!records.empty()) {
        const std::size_t space = records.find(' ');
        if (space == std::string_view::npos || space == 0) return invalid_package();
        // What is left of the records is the bound, since records[length - 1] and remove_prefix
        // below need a length within the view.
        const auto parsed_length = parse_digits_up_to(records.substr(0, space), records.size());
        if (!parsed_length) return invalid_package();
        const std::size_t length = std::size_t(*parsed_length);
        if (length <= space + 1 || records[length - 1] != '\n') return invalid_package();
        const std::string_view record = records.substr(space + 1, length - space - 2);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) return invalid_package();
        const std::string_view key = record.substr(0, equals);
        const std::string value(record.substr(equals + 1));
        if (key == "path")
            values.path = value;
        else if (key == "linkpath")
            values.link = value;
        else if (key == "size") {
            // Any 19-digit number fits in 64 unsigned bits; a 20-digit one may not.
            const auto n = parse_digits_of_length_up_to(value, 19);
            if (!n) return invalid_package();
            values.size = *n;
        }
        records.remove_prefix(length);
    }
    return values;
}

struct LinkToMake {
    std::vector<std::string> parts;
    std::string target;
};

struct FolderMode {
    std::vector<std::string> parts;
    mode_t mode;
};

// Borrows the root descriptor, the source and the limits, so all three must outlive it. Good for
// one run, as the collected lists are not cleared.
class Unpacker {
public:
    Unpacker(int root, GunzipSource& source, const UnpackLimits& limits)
        : m_root(root), m_source(source), m_limits(limits) {}

    Status run() {
        std::uint8_t header[k_block];
        std::optional<std::string> long_name;
        std::optional<std::string> long_link;
        PaxValues pax;
        std::uint64_t members = 0;
        while (true) {
            CV_TRY(m_source.read_exact(header, k_block));
            if (std::all_of(header, header + k_block, [](std::uint8_t b) { return b == 0; })) break;
            if (!checksum_matches(header)) return invalid_package();
            // Metadata headers count too: a file with a long-name member before it uses two.
            if (++members > m_limits.max_members) return invalid_package();

            const char type = char(header[156]);
            auto size = octal_field(header + 124, 12);
            if (!size) return invalid_package();
            // These members describe the one after them. A second 'x' replaces the first one's
            // values as a whole, and 'g' data is read past but not used.
            if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
                // The size comes from the package, so it is checked before memory is set aside for
                // it.
                if (*size > k_metadata_cap) return invalid_package();
                std::string data(std::size_t(*size), '\0');
                CV_TRY(m_source.read_exact(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
                CV_TRY(m_source.skip(padding(*size)));
                if (type == 'L')
                    long_name = text_field(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
                if (type == 'K')
                    long_link = text_field(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
                if (type == 'x') {
                    auto values = parse_pax(data);
                    CV_TRY(values);
                    pax = std::move(values).value();
                }
                continue;
            }

            std::string name = text_field(header, 100);
            if (std::memcmp(header + 257, "ustar", 5) == 0) {
                const std::string prefix = text_field(header + 345, 155);
                if (!prefix.empty()) name = prefix + "/" + name;
            }
            // Later assignments win: a PAX path over a GNU long name, and that over the header's
            // own name. The link target follows the same order. The size must be settled here as
            // well, since place_member uses it to find where the data ends.
            if (long_name) name = *long_name;
            if (pax.path) name = *pax.path;
            std::string link = long_link ? *long_link : text_field(header + 157, 100);
            if (pax.link) link = *pax.link;
            if (pax.size) size = pax.size;
            // The values hold for one member; if kept, they would rename the next one too.
            long_name.reset();
            long_link.reset();
            pax = {};

            auto mode = octal_field(header + 100, 8);
            if (!mode) return invalid_package();
            // The mask drops the set-user-id, set-group-id and sticky bits: 04755 becomes 0755.
            CV_TRY(place_member(type, name, link, *size, mode_t(*mode & 0777)));
        }
        CV_TRY(apply_folder_modes());
        for (const LinkToMake& link : m_links) CV_TRY(make_link(link));
        // Runs last so that folder modes and links are flushed along with the file data.
        if (::syncfs(m_root) != 0) return system_failure();
        return {};
    }

private:
    // A size of 513 needs 511 more bytes. For 1024 the inner part gives 512, which the outer
    // remainder turns into 0.
    static std::uint64_t padding(std::uint64_t size) { return (k_block - size % k_block) % k_block; }

    // Only files may carry data: nothing here would read past it for a folder or a link, so those
    // must have size 0. For "a/b/c" the link check tries "a", "a/b" and "a/b/c", so a second
    // member with a link's own name is refused as well.
    Status place_member(char type, const std::string& name, const std::string& link, std::uint64_t size, mode_t mode) {
        auto parts = clean_components(name);
        if (!parts) return invalid_package();
        // A member under a link would be written wherever the link points.
        for (std::size_t i = 1; i <= parts->size(); ++i)
            if (m_link_paths.count(joined(*parts, i))) return invalid_package();

        switch (type) {
            case '0':
            case '\0': {
                // clean_components drops a trailing slash, so the raw name is checked for one.
                if (parts->empty() || name.ends_with('/')) return invalid_package();
                return write_file(*parts, size, mode);
            }
            case '5':
                if (size != 0) return invalid_package();
                if (parts->empty()) return {};  // the root itself
                // Called to make the folder; the descriptor is closed at once. A folder that
                // exists already is accepted, as a file listed earlier may have needed it as a
                // parent.
                CV_TRY(open_folder(*parts, parts->size()));
                m_folder_modes.push_back({*parts, mode});
                return {};
            case '2':
                if (parts->empty() || size != 0 || link.empty()) return invalid_package();
                // Must come before `parts` is moved from below. From here on the path is closed to
                // later members, although the link does not exist yet.
                m_link_paths.insert(joined(*parts, parts->size()));
                m_links.push_back({std::move(*parts), link});
                return {};
            default:  // hard links, devices, FIFOs and anything unknown
                return invalid_package();
        }
    }

    // The folder of the first `count` components, made where missing; never through a link.
    Result<UniqueFd> open_folder(const std::vector<std::string>& parts, std::size_t count) {
        // Works on a copy because the walk closes each folder as it leaves it, and m_root must
        // stay open. A count of 0 returns this copy.
        UniqueFd folder(::fcntl(m_root, F_DUPFD_CLOEXEC, 0));
        if (!folder) return system_failure();
        for (std::size_t i = 0; i < count; ++i) {
            const char* part = parts[i].c_str();
            int next = ::openat(folder.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                // EEXIST is let through: the name appeared after the first openat, and the second
                // one decides whether it is a folder.
                if (::mkdirat(folder.get(), part, 0700) != 0 && errno != EEXIST) return system_failure();
                next = ::openat(folder.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // ELOOP or ENOTDIR: a file or a link where a folder must be.
            if (next < 0) return errno == ELOOP || errno == ENOTDIR ? invalid_package() : system_failure();
            folder.reset(next);
        }
        return folder;
    }

    Status write_file(const std::vector<std::string>& parts, std::uint64_t size, mode_t mode) {
        const std::size_t parent_count = parts.size() - 1;
        const std::string parent_path = joined(parts, parent_count);
        // Neighbouring members often share a folder, so the last one stays open and saves the
        // walk. The path alone is not enough to compare: it starts out empty, which is also the
        // path of the root, so the first top-level file needs the m_parent test.
        if (!m_parent || parent_path != m_parent_path) {
            auto folder = open_folder(parts, parent_count);
            CV_TRY(folder);
            m_parent = std::move(folder).value();
            m_parent_path = parent_path;
        }
        // O_EXCL makes a repeated file name fail with EEXIST instead of overwriting the first
        // file. The final mode is set only after the data is written.
        UniqueFd file(
            ::openat(m_parent.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) return errno == EEXIST ? invalid_package() : system_failure();
        std::uint64_t left = size;
        while (left > 0) {
            auto piece = m_source.next(std::size_t(std::min<std::uint64_t>(left, k_buffer_size)));
            CV_TRY(piece);
            if (piece->empty()) return invalid_package();
            const std::uint8_t* data = piece->data();
            std::size_t n = piece->size();
            while (n > 0) {
                // A write may take fewer bytes than given, so the rest is offered again.
                const ssize_t wrote = ::write(file.get(), data, n);
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    return system_failure();
                }
                data += wrote;
                n -= std::size_t(wrote);
            }
            left -= piece->size();
        }
        CV_TRY(m_source.skip(padding(size)));
        // Set through the descriptor, so the process umask does not cut bits from the mode, as it
        // can when a file is created.
        if (::fchmod(file.get(), mode) != 0) return system_failure();
        // One flush of the file system covers all files at the end.
        start_early_writeback(file.get(), size);
        return {};
    }

    // Deepest first, and owners keep full access so the tree can be replaced later.
    Status apply_folder_modes() {
        m_parent.reset();
        std::sort(m_folder_modes.begin(), m_folder_modes.end(),
                  [](const FolderMode& a, const FolderMode& b) { return a.parts.size() > b.parts.size(); });
        for (const FolderMode& folder_mode : m_folder_modes) {
            auto folder = open_folder(folder_mode.parts, folder_mode.parts.size());
            CV_TRY(folder);
            // A mode of 0555 becomes 0755, so make_link can still add entries to the folder
            // afterwards.
            if (::fchmod(folder->get(), folder_mode.mode | 0700) != 0) return system_failure();
        }
        return {};
    }

    // `parts` has at least one component, since place_member refuses a link without any, so size()
    // - 1 does not wrap. symlinkat does not replace what is there: a name already taken by a file
    // or folder makes the package invalid.
    Status make_link(const LinkToMake& link) {
        auto folder = open_folder(link.parts, link.parts.size() - 1);
        CV_TRY(folder);
        if (::symlinkat(link.target.c_str(), folder->get(), link.parts.back().c_str()) != 0)
            return errno == EEXIST ? invalid_package() : system_failure();
        return {};
    }

    int m_root;
    GunzipSource& m_source;
    const UnpackLimits& m_limits;
    UniqueFd m_parent;
    std::string m_parent_path;
    std::set<std::string> m_link_paths;
    std::vector<LinkToMake> m_links;
    std::vector<FolderMode> m_folder_modes;
};

}  // namespace

Status unpack_update_package(const std::filesystem::path& package, const std::filesystem::path& folder,
                             const UnpackLimits& limits) {
    UniqueFd input(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!input) return system_failure();
    UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return system_failure();
    // The source and the unpacker borrow both descriptors, which are declared first and so closed
    // last.
    GunzipSource source(input.get(), limits.max_bytes);
    return Unpacker(root.get(), source, limits).run();
}

}  // namespace corvalind
