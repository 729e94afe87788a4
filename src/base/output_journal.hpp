#pragma once
// The journal of outputs in progress: each claim, sibling being written and
// private folder of this run, one line each, so that the next start can
// remove what a killed run left behind.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

inline constexpr char k_journal_placeholder = 'P';
inline constexpr char k_journal_sibling = 'S';
inline constexpr char k_journal_folder = 'D';
inline constexpr char k_journal_reserved_folder = 'F';

struct JournalEntry {
    char kind;
    dev_t dev;
    ino_t ino;
    std::filesystem::path path;
};

// One line: a kind letter, device, inode, the path's byte count and the
// path's raw bytes (names may hold any byte but NUL).
void append_journal_line(std::string& text, char kind, dev_t dev, ino_t ino, const std::string& path);

// The entries before the first malformed line.
std::vector<JournalEntry> parse_journal(std::string_view text);

// What the journal at `journal` holds; none when it is missing, no regular
// file, unreadable or larger than a journal grows.
std::vector<JournalEntry> read_output_journal(const std::filesystem::path& journal);

// Replaces the journal through a sibling and a rename: a killed program
// leaves either the old or the new journal, never half of one. Not flushed:
// it guards against the program's crash, not the system's.
void write_output_journal(const std::filesystem::path& journal, std::string_view text);

}  // namespace corvalind
