#pragma once
// Our EPUB 3 books: plain XHTML chapters, a navigation document and a
// minimal package document, composed from fixed templates and stored in a
// ZIP with the uncompressed "mimetype" first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct EpubChapter {
    std::string title;
    // Complete XHTML lines, each ended by LF: p elements and h1 to h3.
    std::string body;
};

// Blocks cut at every LF LF (from the left, without overlap), lines at LF,
// trailing white space removed and empty lines dropped: one "<p>...</p>" LF
// per block that keeps a line, its lines joined by "<br/>".
std::string text_to_xhtml_paragraphs(std::string_view text);

// Markdown with only its "#" headings read: blank lines end paragraphs,
// "#" to "######" and a space give h1 to h3; the rest stays literal text.
std::string markdown_to_xhtml(std::string_view text);

// "<p>" + the pending lines joined by "<br/>" + "</p>" LF appended to the
// body; the list is emptied. Nothing when there is no pending line.
void flush_pending_xhtml_paragraph(std::string& body, std::vector<std::string_view>& pending);

// One paragraph whose LFs become "<br/>" (empty pieces kept).
std::string lines_to_xhtml_paragraph(std::string_view paragraph);
std::string join_xhtml_paragraphs(const std::vector<std::string>& paragraphs);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970 in UTC (negative counts as 0).
std::string epub_modification_stamp(std::int64_t seconds);
// "urn:corvalind:{seconds}-{FNV-1a 64 of the title}", both in lower-case hex.
std::string epub_identifier(std::int64_t seconds, std::string_view title);

struct EpubEntry {
    std::string name;
    std::string content;
    bool stored = false;  // "mimetype" only; everything else is deflated
};

// Every entry of the book in storage order.
std::vector<EpubEntry> compose_epub_package(std::string_view title, const std::vector<EpubChapter>& chapters,
                                            std::string_view stamp, std::string_view identifier);

// Writes "{title}.epub" (or the first free "{title} (n).epub") into the
// folder, stamped with the current time; after a failure nothing remains.
Result<std::filesystem::path> write_epub_book(const std::filesystem::path& folder, std::string_view title,
                                              const std::vector<EpubChapter>& chapters);

}  // namespace corvalind
