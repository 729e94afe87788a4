#include "text_formats/text_reading.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/output_files.hpp"
#include "lib/base/utf8.hpp"
#include "text_formats/document_names.hpp"
#include "text_formats/unicode_text.hpp"

namespace corvalind {
namespace {

struct OwnedBytes {
    std::unique_ptr<char[]> data;  // left uninitialised: what fills it is counted in size
    std::size_t size = 0;
};

Result<OwnedBytes> read_whole_file(const std::filesystem::path& path) {
    const auto failed = [&](int err) {
        return error("Couldn't read " + file_name_or_default(path) + ": " + os_error_text(err));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    // The recorded size is a hint: the file may grow or shrink meanwhile.
    std::size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0 ? std::size_t(st.st_size) + 1 : 64 * 1024;
    OwnedBytes bytes{std::unique_ptr<char[]>(new char[capacity]), 0};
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
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) return error("invalid utf-16: lone surrogate found");
        p = write_utf8(p, c);
    }
    out.size = std::size_t(p - start);
    return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<TextFileContents> read_text_file_contents(const std::filesystem::path& path) {
    auto read = read_whole_file(path);
    if (!read) return std::move(read).take_error();
    TextFileContents contents;
    const std::string_view raw(read->data.get(), read->size);
    if (starts_with(raw, "\xFF\xFE") || starts_with(raw, "\xFE\xFF")) {
        auto decoded = decode_utf16(raw.substr(2), raw[0] == '\xFE');
        if (!decoded) return std::move(decoded).take_error();
        contents.m_buffer = std::move(decoded->data);
        contents.m_size = decoded->size;
        return contents;
    }
    contents.m_buffer = std::move(read->data);
    const std::size_t skip = starts_with(raw, "\xEF\xBB\xBF") ? 3 : 0;
    contents.m_offset = skip;
    contents.m_size = raw.size() - skip;
    if (!is_valid_utf8(contents.text())) return error(damaged_file_message(path));
    return contents;
}

void TextFileContents::normalize_newlines() { m_size = normalize_newlines_in_place(m_buffer.get() + m_offset, m_size); }

std::unique_ptr<char[]> TextFileContents::release_buffer() {
    m_offset = m_size = 0;
    return std::move(m_buffer);
}

Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path) {
    auto contents = read_text_file_contents(path);
    if (!contents) return std::move(contents).take_error();
    return std::string(contents->text());
}

std::string normalize_newlines(std::string text) {
    text.resize(normalize_newlines_in_place(text.data(), text.size()));
    return text;
}

}  // namespace corvalind
