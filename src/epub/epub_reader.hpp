#pragma once
// The text of an EPUB book: the spine's XHTML documents walked in reading
// order and cut into paragraphs and headings. Styling, links, pictures,
// metadata and navigation are not kept.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct EpubTextBlock {
    // Lines joined by LF; none empty, none with white space at either end,
    // every run of white space inside one space.
    std::string text;
    std::uint8_t level = 0;  // 1 to 6 for h1 to h6, else 0

    bool operator==(const EpubTextBlock&) const = default;
};

// Never empty on success. Fails with "Couldn't read {name}: {why}", the
// damaged-file text, the too-large text, "Couldn't read {name}: it's
// protected by DRM." or "Couldn't convert {name}: there's no text in it.".
Result<std::vector<EpubTextBlock>> read_epub_blocks(const std::filesystem::path& path);

// "%XX" with two hex digits becomes that byte; the result is made valid
// UTF-8 (invalid sequences become U+FFFD).
std::string percent_decode_path(std::string_view text);

// The archive entry an href of the package document names: without its
// query or fragment, "/..." from the archive root, anything else relative to
// the package folder; "." and empty segments are ignored and ".." never
// climbs above the root. Decoding comes last, so "%2E%2E" is a plain name.
std::string resolve_epub_href(std::string_view package_folder, std::string_view href);

// Appends the blocks of one XHTML content document. "&nbsp;" counts as a
// no-break space; no other entity outside XML's five is expanded.
void append_epub_document_blocks(std::string_view xhtml, std::vector<EpubTextBlock>& blocks);

}  // namespace corvalind
