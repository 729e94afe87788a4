#include "lib/jobs/document_targets.hpp"

#include "base/file_names.hpp"
#include "base/text_case.hpp"
#include "epub/epub_conversions.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/subtitles.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

using Path = std::filesystem::path;
using Converter = Result<Path> (*)(const Path& source, std::string_view target, const Path& folder);

struct ConversionRow {
    std::string_view extension;
    std::string_view target;  // "" for any target
    Converter convert;
};

// Extension key x target key -> converter.
constexpr ConversionRow kConversions[] = {
    {"txt", "PDF", [](const Path& s, std::string_view, const Path& f) {
         return convert_text_to_pdf(s, f, TextPdfFont::Proportional);
     }},
    {"md", "PDF", [](const Path& s, std::string_view, const Path& f) {
         return convert_text_to_pdf(s, f, TextPdfFont::Proportional);
     }},
    {"txt", "DOCX", [](const Path& s, std::string_view, const Path&) { return convert_text_to_docx(s); }},
    {"md", "DOCX", [](const Path& s, std::string_view, const Path&) { return convert_text_to_docx(s); }},
    {"txt", "EPUB", [](const Path& s, std::string_view, const Path& f) { return convert_to_epub(s, f); }},
    {"md", "EPUB", [](const Path& s, std::string_view, const Path& f) { return convert_to_epub(s, f); }},
    {"csv", "PDF", [](const Path& s, std::string_view, const Path& f) {
         return convert_text_to_pdf(s, f, TextPdfFont::Monospace);
     }},
    {"tsv", "PDF", [](const Path& s, std::string_view, const Path& f) {
         return convert_text_to_pdf(s, f, TextPdfFont::Monospace);
     }},
    {"docx", "TXT", [](const Path& s, std::string_view, const Path&) { return convert_docx_to_txt(s); }},
    {"docx", "PDF", [](const Path& s, std::string_view, const Path& f) { return convert_docx_to_pdf(s, f); }},
    {"docx", "EPUB", [](const Path& s, std::string_view, const Path& f) { return convert_to_epub(s, f); }},
    {"epub", "", [](const Path& s, std::string_view t, const Path& f) {
         return convert_epub_document(s, ascii_upper(t), f);
     }},
    {"srt", "", convert_subtitle_document},
    {"vtt", "", convert_subtitle_document},
};

std::string cannot_convert(std::string_view extension, std::string_view target) {
    return "can't convert " + std::string(extension) + " to " + std::string(target);
}

}  // namespace

Result<Path> convert_text_document(const Path& source, std::string_view target, const Path& folder) {
    const std::string extension = document_extension_key(source);
    const std::string key = ascii_upper(target);
    bool known = false;
    for (const ConversionRow& row : kConversions) {
        if (row.extension != extension) continue;
        known = true;
        if (row.target.empty() || row.target == key) return row.convert(source, target, folder);
    }
    if (!known) return error("can't convert ." + extension);
    return error(cannot_convert(extension, target));
}

}  // namespace corvalind
