#pragma once
// Plain text as a simple PDF: the text's own lines in one standard font on
// US Letter pages, or, for text that Windows-1252 cannot hold, in subsets of
// installed faces embedded in the file. No markup of the source is interpreted.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text_formats/text_layout.hpp"

namespace corvalind {

enum class TextPdfFont {
    Proportional,  // Helvetica (embedded: DejaVu Sans), 90 characters a line (TXT, MD, DOCX)
    Monospace,  // Courier (embedded: DejaVu Sans Mono), 75 characters a line (CSV, TSV)
};

// A complete PDF 1.7 file: catalog, page tree, font, then every page with
// its deflated content stream, the cross-reference table and the trailer.
std::vector<std::uint8_t> write_text_pdf_bytes(const TextPdfPages& pages, std::string_view base_font);

// Fails with the readers' texts, "Couldn't convert {name}: there's no text in
// it." or "Couldn't convert {name}: no installed font has a glyph for U+XXXX.".
Result<std::filesystem::path> convert_text_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder, TextPdfFont font);
Result<std::filesystem::path> convert_docx_to_pdf(const std::filesystem::path& source,
                                                  const std::filesystem::path& folder);

}  // namespace corvalind
