#pragma once
// Plain-text inputs (TXT, MD, CSV, TSV, SRT, VTT): UTF-8, or UTF-16 in either
// byte order when its mark says so; nothing else is guessed at.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// A text file's contents held for one pass over them: UTF-8 text is used in
// the buffer it was read into (no second copy of a large file), UTF-16 is
// decoded into a buffer of its own.
class TextFileContents {
public:
    std::string_view text() const { return {m_buffer.get() + m_offset, m_size}; }
    // CR LF, then every lone CR, become LF, in place.
    void normalize_newlines();
    // The buffer text() lies in, for a reader that rewrites the text in
    // place; the contents are empty afterwards.
    std::unique_ptr<char[]> release_buffer();

private:
    friend Result<TextFileContents> read_text_file_contents(const std::filesystem::path& path);
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

// The file as UTF-8 without a byte-order mark; line ends as in the file.
// Fails with "Couldn't read {name}: {why}", the damaged-file text for
// invalid UTF-8, or "invalid utf-16: lone surrogate found".
Result<TextFileContents> read_text_file_contents(const std::filesystem::path& path);
Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path);

// CR LF, then every lone CR, become LF.
std::string normalize_newlines(std::string text);

}  // namespace corvalind
