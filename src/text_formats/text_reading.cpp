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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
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
    std::string bytes;
    // The recorded size is a hint: the file may grow or shrink meanwhile.
    bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? std::size_t(st.st_size) + 1 : 64 * 1024);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

Result<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    const std::size_t units = bytes.size() / 2;  // a last odd byte is ignored
    const auto unit = [&](std::size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return big_endian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    std::string out;
    out.reserve(units + units / 2);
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
        append_utf8(out, c);
    }
    return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return bytes;
    std::string& raw = *bytes;
    if (starts_with(raw, "\xFF\xFE")) return decode_utf16(std::string_view(raw).substr(2), false);
    if (starts_with(raw, "\xFE\xFF")) return decode_utf16(std::string_view(raw).substr(2), true);
    if (starts_with(raw, "\xEF\xBB\xBF")) raw.erase(0, 3);
    if (!is_valid_utf8(raw)) return error(damaged_file_message(path));
    return bytes;
}

std::string normalize_newlines(std::string text) {
    char* data = text.data();
    const std::size_t size = text.size();
    const char* first_cr = static_cast<const char*>(std::memchr(data, '\r', size));
    if (!first_cr) return text;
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
    text.resize(out);
    return text;
}

}  // namespace corvalind
