/*
 * Loads a text file and hands its contents on as UTF-8. The bytes are read into one heap buffer,
 * in parallel parts when the recorded size is large, and the leading mark then picks the path:
 * UTF-16 is decoded into a new buffer, while anything else must pass a UTF-8 check and stays in
 * the buffer it was read into. Line ends are kept until a caller asks for them to be normalized,
 * which rewrites the same bytes.
 */
#include "text_formats/text_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/file_names.hpp"
#include "base/refusals.hpp"
#include "base/regular_file.hpp"
#include "base/unicode_text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "text_formats/document_workers.hpp"

namespace corvalind {
namespace {

struct OwnedBytes {
    std::unique_ptr<char[]> data;  // left uninitialised: what fills it is counted in size
    std::size_t size = 0;
};

// Large files are read and checked a part per worker.
constexpr std::size_t k_bytes_per_worker = 4 << 20;

// Reads up to `size` bytes at `offset`; answers the count (short only at the
// end of the file), or -1 with errno set.
ssize_t read_part(int fd, char* out, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        // pread takes its own offset, so workers can share one descriptor without moving the file
        // offset under each other.
        const ssize_t got = ::pread(fd, out + done, size - done, offset + off_t(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// The first `size` bytes of a regular file, read in parallel parts; false
// when the file turned out shorter. The file offset is left after them.
Result<bool> read_parts(int fd, char* out, std::size_t size) {
    const std::size_t workers = document_worker_count(size, k_bytes_per_worker);
    std::vector<ssize_t> got(workers);
    std::vector<int> errors(workers);
    // The last part takes the remainder of the division: 10 bytes for 3 workers start at 0, 3 and
    // 6 and end at 10.
    const auto part_start = [&](std::size_t w) {
        return w == workers ? size : size / workers * w;
    };
    run_on_workers(workers, [&](std::size_t w) {
        got[w] = read_part(fd, out + part_start(w), part_start(w + 1) - part_start(w), off_t(part_start(w)));
        // errno belongs to the thread, so the worker must save it here for the caller to report.
        errors[w] = got[w] < 0 ? errno : 0;
    });
    bool complete = true;
    for (std::size_t w = 0; w < workers; ++w) {
        if (got[w] < 0) return error(os_error_text(errors[w]));
        complete &= std::size_t(got[w]) == part_start(w + 1) - part_start(w);
    }
    // pread left the offset at the start of the file. It moves only when every part was full, so
    // that after a short part read_whole_file can begin again from byte 0.
    if (complete && ::lseek(fd, off_t(size), SEEK_SET) < 0) return error(os_error_text(errno));
    return complete;
}

Result<OwnedBytes> read_whole_file(const std::filesystem::path& path) {
    const auto failed = [&](int err) {
        return error("Couldn't read " + file_name_or_default(path) + ": " + os_error_text(err));
    };
    int err = 0;
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, err, &size);
    if (fd < 0) return error("Couldn't read " + file_name_or_default(path) + ": " + open_error_text(err));
    const UniqueFd closer(fd);
    // The recorded size is a hint: the file may grow or shrink meanwhile.
    std::size_t capacity = size > 0 ? std::size_t(size) + 1 : 64 * 1024;
    // With a recorded size there is one spare byte, which lets the loop below meet the end of the
    // file without first doubling an exactly full buffer.
    OwnedBytes bytes{std::unique_ptr<char[]>(new char[capacity]), 0};
    if (capacity - 1 >= 2 * k_bytes_per_worker) {
        auto complete = read_parts(fd, bytes.data.get(), capacity - 1);
        if (!complete) return error("Couldn't read " + file_name_or_default(path) + ": " + complete.error());
        // A file that shrank meanwhile is read again from its start.
        if (*complete) bytes.size = capacity - 1;
    }
    // Continues from bytes.size, which is 0 for a small or shrunken file and the recorded size
    // after a complete parallel read; in the latter case it picks up whatever was appended since.
    for (;;) {
        if (bytes.size == capacity) {
            std::unique_ptr<char[]> grown(new char[capacity * 2]);
            std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
            capacity *= 2;
        }
        const ssize_t got = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        bytes.size += std::size_t(got);
    }
    return bytes;
}

// Returns the new length. Writing never overtakes reading, since each step writes one byte and
// reads one or two: "a\r\r\nb" becomes "a\n\nb", 5 bytes to 4. Text before the first CR is not
// touched.
std::size_t normalize_newlines_in_place(char* data, std::size_t size) {
    const char* first_cr = static_cast<const char*>(std::memchr(data, '\r', size));
    if (!first_cr) return size;
    std::size_t out = std::size_t(first_cr - data);
    for (std::size_t in = out; in < size; ++in) {
        const char c = data[in];
        if (c == '\r') {
            data[out++] = '\n';
            if (in + 1 < size && data[in + 1] == '\n') ++in;
        } else {
            data[out++] = c;
        }
    }
    return out;
}

Result<OwnedBytes> decode_utf16(std::string_view bytes, bool big_endian) {
    const std::size_t units = bytes.size() / 2;  // a last odd byte is ignored
    const auto unit = [&](std::size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return big_endian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    // A unit gives at most three bytes of UTF-8, a surrogate pair four.
    OwnedBytes out{std::unique_ptr<char[]>(new char[3 * units]), 0};
    char* const start = out.data.get();
    char* p = start;
    for (std::size_t k = 0; k < units; ++k) {
        char32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            const char32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The second unit is skipped, as it has been used.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        // A joined pair is now at least 0x10000, so only a half without its partner is still in
        // this range.
        if (c >= 0xD800 && c <= 0xDFFF) return error(refusal_text(k_refuse_lone_surrogate));
        p = write_utf8(p, c);
    }
    out.size = std::size_t(p - start);
    return out;
}

// is_valid_utf8, a part per worker for large texts: the parts start at a
// character's first byte, so the text is valid exactly when every part is.
bool is_valid_utf8_text(std::string_view text) {
    const std::size_t workers = document_worker_count(text.size(), k_bytes_per_worker);
    if (workers == 1) return is_valid_utf8(text);
    std::vector<std::size_t> starts{0};
    for (std::size_t w = 1; w < workers; ++w) {
        // Skipping continuation bytes may carry one start past the next even split; the max keeps
        // the starts in ascending order, so no part gets a negative length.
        std::size_t at = std::max(starts.back(), text.size() / workers * w);
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        starts.push_back(at);
    }
    starts.push_back(text.size());
    // char and not bool, because vector<bool> packs its elements into shared words and workers
    // writing neighbours would race.
    std::vector<char> valid(workers);
    run_on_workers(workers,
                   [&](std::size_t w) { valid[w] = is_valid_utf8(text.substr(starts[w], starts[w + 1] - starts[w])); });
    return std::find(valid.begin(), valid.end(), 0) == valid.end();
}

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<TextFileContents> read_text_file_contents(const std::filesystem::path& path) {
    auto read = CV_TRY(read_whole_file(path));
    TextFileContents contents;
    const std::string_view raw(read.data.get(), read.size);
    if (starts_with(raw, "\xFF\xFE") || starts_with(raw, "\xFE\xFF")) {
        // The two mark bytes are dropped before decoding; FE first means big endian.
        auto decoded = CV_TRY(decode_utf16(raw.substr(2), raw[0] == '\xFE'));
        contents.m_buffer = std::move(decoded.data);
        contents.m_size = decoded.size;
        return contents;
    }
    contents.m_buffer = std::move(read.data);
    // raw is still good after the move above: the unique_ptr changed hands, but the bytes stayed
    // where they were. A UTF-8 mark is stepped over with an offset, which saves shifting the text.
    const std::size_t skip = starts_with(raw, "\xEF\xBB\xBF") ? 3 : 0;
    contents.m_offset = skip;
    contents.m_size = raw.size() - skip;
    if (!is_valid_utf8_text(contents.text())) return error(damaged_file_message(path));
    return contents;
}

void TextFileContents::normalize_newlines() { m_size = normalize_newlines_in_place(m_buffer.get() + m_offset, m_size); }

// The text may start 3 bytes into the buffer, after a mark, and that offset is cleared here. A
// caller has to take text() first; the view keeps pointing into the released buffer for as long as
// the new owner holds it.
std::unique_ptr<char[]> TextFileContents::release_buffer() {
    m_offset = m_size = 0;
    return std::move(m_buffer);
}

Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path) {
    auto contents = CV_TRY(read_text_file_contents(path));
    return std::string(contents.text());
}

std::string normalize_newlines(std::string text) {
    text.resize(normalize_newlines_in_place(text.data(), text.size()));
    return text;
}

}  // namespace corvalind
