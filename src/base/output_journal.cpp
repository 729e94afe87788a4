/*
 * Converts pending outputs to text lines and back, and loads or replaces the file that holds them.
 * Each path is preceded by its byte count, so spaces and newlines in names need no escaping.
 * Parsing consumes the text from the front and keeps what it read before the first bad line.
 */
#include "base/output_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/descriptor_write.hpp"
#include "base/numbers.hpp"
#include "base/regular_file.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// Lies below the largest 64-bit value, so `size + 1` in parse_journal cannot wrap around to 0.
constexpr std::uint64_t k_max_journal_number = (std::uint64_t(10) << 60) - 1;
constexpr std::size_t k_journal_limit = 16 << 20;

}  // namespace

// Kind 'P', device 8, inode 42 and path "/a/b" give "P 8 42 4 /a/b" and a newline.
void append_journal_line(std::string& text, char kind, dev_t dev, ino_t ino, const std::string& path) {
    text += kind;
    text += ' ' + std::to_string(std::uint64_t(dev)) + ' ' + std::to_string(std::uint64_t(ino)) + ' ' +
            std::to_string(path.size()) + ' ';
    text += path;
    text += '\n';
}

std::vector<JournalEntry> parse_journal(std::string_view text) {
    std::vector<JournalEntry> entries;
    auto number = [&](std::uint64_t& value) {
        const std::size_t digits = leading_digit_count(text);
        if (digits >= text.size() || text[digits] != ' ') return false;
        const auto parsed = parse_digits_up_to(text.substr(0, digits), k_max_journal_number);
        if (!parsed) return false;
        value = *parsed;
        text.remove_prefix(digits + 1);
        return true;
    };
    while (text.size() > 2) {
        const char kind = text[0];
        if (text[1] != ' ') break;
        text.remove_prefix(2);
        std::uint64_t dev = 0, ino = 0, size = 0;
        // The length test comes before text[size] is read. For "/a/b" and its newline, size is 4,
        // size + 1 equals the 5 bytes left, and text[4] is the newline.
        if (!number(dev) || !number(ino) || !number(size) || size + 1 > text.size() || text[size] != '\n') break;
        entries.push_back({kind, dev_t(dev), ino_t(ino), fs::path(std::string(text.substr(0, size)))});
        text.remove_prefix(size + 1);
    }
    return entries;
}

std::vector<JournalEntry> read_output_journal(const fs::path& journal) {
    return parse_journal(read_small_file(journal, k_journal_limit).value_or(""));
}

void write_output_journal(const fs::path& journal, std::string_view text) {
    const fs::path temp = journal.native() + ".new";
    int fd;
    do fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    const bool written = write_whole_buffer(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).ok();
    // close can report a late write error, so it must succeed before the rename. On failure the
    // previous journal stays and the caller is not told.
    if (::close(fd) == 0 && written)
        ::rename(temp.c_str(), journal.c_str());
    else
        ::unlink(temp.c_str());
}

}  // namespace corvalind
