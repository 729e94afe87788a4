#include "lib/jobs/document_targets.hpp"

#include "base/file_names.hpp"
#include "epub/epub_conversions.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/subtitles.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

using Path = std::filesystem::path;
using Converter = Result<Path> (*)(const Path& source, const TargetLabel& target, const Path& folder);

struct ConversionRow {
    std::string_view extension;
    std::string_view target;
    Converter convert;
    // The converter also takes the extension's other targets and answers them itself.
    bool judges_other_targets = false;
};

Result<Path> text_to_pdf(const Path& s, const TargetLabel&, const Path& f) {
    return convert_text_to_pdf(s, f, TextPdfFont::Proportional);
}
Result<Path> sheet_to_pdf(const Path& s, const TargetLabel&, const Path& f) {
    return convert_text_to_pdf(s, f, TextPdfFont::Monospace);
}
Result<Path> text_to_docx(const Path& s, const TargetLabel&, const Path&) { return convert_text_to_docx(s); }
Result<Path> to_epub(const Path& s, const TargetLabel&, const Path& f) { return convert_to_epub(s, f); }
Result<Path> epub_to(const Path& s, const TargetLabel& t, const Path& f) { return convert_epub_document(s, t, f); }

// Extension key x target key -> converter; an extension's rows stand in the order the wheel offers its targets.
constexpr ConversionRow k_conversions[] = {
    {"txt", "DOCX", text_to_docx},
    {"txt", "PDF", text_to_pdf},
    {"txt", "EPUB", to_epub},
    {"md", "DOCX", text_to_docx},
    {"md", "PDF", text_to_pdf},
    {"md", "EPUB", to_epub},
    {"docx", "TXT",
     [](const Path& s, const TargetLabel&, const Path&) {
         return convert_docx_to_txt(s);
     }},
    {"docx", "PDF",
     [](const Path& s, const TargetLabel&, const Path& f) {
         return convert_docx_to_pdf(s, f);
     }},
    {"docx", "EPUB", to_epub},
    {"epub", "TXT", epub_to, true},
    {"epub", "DOCX", epub_to, true},
    {"epub", "MD", epub_to, true},
    {"srt", "VTT", convert_subtitle_document, true},
    {"srt", "TXT", convert_subtitle_document, true},
    {"vtt", "SRT", convert_subtitle_document, true},
    {"vtt", "TXT", convert_subtitle_document, true},
    {"csv", "PDF", sheet_to_pdf},
    {"tsv", "PDF", sheet_to_pdf},
};

std::string cannot_convert(std::string_view extension, std::string_view target) {
    return "can't convert " + std::string(extension) + " to " + std::string(target);
}

}  // namespace

Result<Path> convert_text_document(const Path& source, const TargetLabel& target, const Path& folder) {
    const std::string extension = extension_unicode_lowered(source);
    const ConversionRow* judge = nullptr;
    bool known = false;
    for (const ConversionRow& row : k_conversions) {
        if (row.extension != extension) continue;
        known = true;
        if (target == row.target) return row.convert(source, target, folder);
        if (row.judges_other_targets) judge = &row;
    }
    if (judge) return judge->convert(source, target, folder);
    if (!known) return error("can't convert ." + extension);
    return error(cannot_convert(extension, target.written()));
}

std::vector<std::string> document_targets_of(std::string_view extension) {
    std::vector<std::string> targets;
    for (const ConversionRow& row : k_conversions)
        if (row.extension == extension) targets.emplace_back(row.target);
    return targets;
}

}  // namespace corvalind
