#pragma once
// The document, spreadsheet, subtitle and PDF conversions that the
// conversion job runs, one function per converter. Every output is a new
// file under a free name; failures are English texts for the job to report.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// By the source's lower-cased extension and the target: txt or md to PDF,
// DOCX or EPUB; csv or tsv to PDF; docx to TXT, PDF or EPUB; epub to TXT, MD
// or DOCX; srt to VTT or TXT; vtt to SRT or TXT; written into `folder` under
// the source's stem and the target's lower-case extension. Other pairs fail
// with "can't convert .{ext}" or "can't convert {ext} to {target}".
Result<std::filesystem::path> convert_text_document(const std::filesystem::path& source, std::string_view target,
                                                    const std::filesystem::path& folder);

// An EPUB to TXT, MD or DOCX in `folder`; other targets fail with
// "can't convert epub to {target}".
Result<std::filesystem::path> convert_epub_document(const std::filesystem::path& source, std::string_view target,
                                                    const std::filesystem::path& folder);

// A TXT or MD file to a new DOCX beside it.
Result<std::filesystem::path> convert_text_to_docx(const std::filesystem::path& source);

// The text of a DOCX into a new TXT beside it.
Result<std::filesystem::path> convert_docx_to_txt(const std::filesystem::path& source);

// TXT or DOCX: one file beside the PDF. PNG or JPG: one picture per page; a
// single page lies beside the PDF, several lie in a new folder "{stem} pages"
// as "page-001" and so on, and the list holds every page file. `progress`
// hears the fraction done. Other targets fail with "can't convert pdf to {target}".
Result<std::vector<std::filesystem::path>> convert_pdf_document(const std::filesystem::path& source,
                                                                std::string_view target,
                                                                const std::function<void(float)>& progress);

// An EPUB 3 book from a TXT, MD, DOCX or PDF file, "{stem}.epub" in `folder`.
Result<std::filesystem::path> convert_to_epub(const std::filesystem::path& source, const std::filesystem::path& folder);

}  // namespace corvalind
