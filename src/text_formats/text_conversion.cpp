/*
 * Picks a converter for a document from its extension and the requested target label, and runs it.
 * The extension key and the upper-cased label are matched against a constant table whose rows call
 * converters or the subtitle route defined here. That route parses the source into cues and hands
 * them to one of three writers. Failures come back as error results, and the tables are constant,
 * so no state is kept between calls.
 */
#include "text_formats/text_conversion.hpp"

#include "base/output_files.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/document_names.hpp"
#include "text_formats/docx_builder.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/subtitles.hpp"
#include "text_formats/text_pdf.hpp"
#include "text_formats/text_reading.hpp"

namespace corvalind {
namespace {

using Path = std::filesystem::path;
using Converter = Result<Path> (*)(const Path& source, std::string_view target, const Path& folder);

struct ConversionRow {
    std::string_view extension;
    std::string_view target;  // "" for any target
    // A plain function pointer, so the table's lambdas must stay free of captures to convert to
    // it.
    Converter convert;
};

// Declared ahead because the table below takes its address before the definition appears.
Result<Path> subtitle_route(const Path& source, std::string_view target, const Path& folder);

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
         // The label arrives in the caller's spelling, since this row matches any target, so it is
         // upper-cased here.
         return convert_epub_document(s, ascii_upper(t), f);
     }},
    {"srt", "", subtitle_route},
    {"vtt", "", subtitle_route},
};

std::string cannot_convert(std::string_view extension, std::string_view target) {
    return "can't convert " + std::string(extension) + " to " + std::string(target);
}

struct SubtitleFormat {
    std::string_view target;
    std::string_view extension;
    std::string (*write)(const SubtitleCues&);
};

constexpr SubtitleFormat kSubtitleOutputs[] = {
    {"VTT", "vtt", write_vtt_text},
    {"SRT", "srt", write_srt_text},
    {"TXT", "txt", write_subtitle_plain_text},
};

// Read and parsed whole before the target is looked at.
Result<Path> subtitle_route(const Path& source, std::string_view target, const Path& folder) {
    auto text = read_text_file_any_encoding(source);
    if (!text) return std::move(text).take_error();
    const std::string extension = document_extension_key(source);
    std::optional<SubtitleCues> cues;
    if (extension == "srt") cues = parse_srt_cues(*text);
    else cues = parse_vtt_cues(*text);
    // Two failures share this message: no cue list at all (a WebVTT file without its header) and a
    // list without cues. A damaged file is therefore reported as damaged even when the target is
    // unsupported too.
    if (!cues || cues->empty()) return error(damaged_file_message(source));

    const std::string key = ascii_upper(target);
    for (const SubtitleFormat& format : kSubtitleOutputs) {
        // A format is not written back to itself: "srt" with target "SRT" skips its own row,
        // matches no other and ends in the error below.
        if (format.target != key || format.extension == extension) continue;
        return write_output_file(folder, file_stem_or_file(source), format.extension, format.write(*cues));
    }
    return error(cannot_convert(extension, target));
}

}  // namespace

std::string document_extension_key(const Path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".srt" gives "", while "a.b.SRT" goes
    // on to give "srt".
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return "";
    const std::string extension = name.substr(dot + 1);
    // Checked before lower-casing; the empty key matches no table row.
    if (!is_valid_utf8(extension)) return "";
    return utf8_to_lower(extension);
}

Result<Path> convert_text_document(const Path& source, std::string_view target, const Path& folder) {
    const std::string extension = document_extension_key(source);
    const std::string key = ascii_upper(target);
    bool known = false;
    for (const ConversionRow& row : kConversions) {
        if (row.extension != extension) continue;
        known = true;
        // The first matching row wins, so a row with an empty target would hide later rows of the
        // same extension. "pdf" matches "PDF" through the key, but the converter receives the
        // label as given.
        if (row.target.empty() || row.target == key) return row.convert(source, target, folder);
    }
    // An extension without rows is named alone; a listed one, such as txt with target "VTT", is
    // named with its target.
    if (!known) return error("can't convert ." + extension);
    return error(cannot_convert(extension, target));
}

}  // namespace corvalind
