#pragma once
// The one producer of DOCX files: a plain text becomes a Word document with
// one unstyled paragraph (one run) per line, on A4 portrait pages.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

enum class DocxPageBreaks {
    Off,
    // An empty line after the first becomes a page break instead.
    AtEmptyLines,
};

// Writes {stem}.docx (or the first free "{stem} (n).docx") into the folder
// and answers its path. Lines are cut at LF only; CRs are dropped, spaces kept.
Result<std::filesystem::path> build_docx_from_text(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view text, DocxPageBreaks page_breaks);

}  // namespace corvalind
