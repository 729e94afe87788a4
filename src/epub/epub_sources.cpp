/*
 * Turns a source file into titled chapters whose bodies are XHTML. The lower-cased extension picks
 * a reader from a table; the text, Markdown and DOCX readers each produce one body and pass it to
 * a shared step that refuses an empty one. The PDF reader makes a chapter per page instead and
 * checks for text itself. Reading errors come back as results, so a caller gets either the
 * complete chapters or a message.
 */
#include "epub/epub_sources.hpp"

#include "archive/archive_texts.hpp"
#include "base/file_names.hpp"
#include "base/unicode_text.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "text_formats/docx_package.hpp"
#include "text_formats/docx_reader.hpp"
#include "text_formats/text_reading.hpp"

namespace corvalind {
namespace {

using Path = std::filesystem::path;
using Chapters = std::vector<EpubChapter>;

std::string no_text_message(const Path& source) {
    return "Couldn't convert " + file_name_or_default(source) + ": there's no text in it.";
}

// The test is on the generated XHTML, so a file holding only blank lines counts as having no text
// even though it isn't empty.
Result<Chapters> one_chapter(const Path& source, std::string_view title, std::string body) {
    if (body.empty()) return error(no_text_message(source));
    return Chapters{{std::string(title), std::move(body)}};
}

Result<Chapters> text_chapters(const Path& source, std::string_view title) {
    auto contents = CV_TRY(read_text_file_contents(source));
    // Paragraphs are found by looking for two LFs in a row, which CR LF line ends would never
    // show.
    contents.normalize_newlines();
    return one_chapter(source, title, text_to_xhtml_paragraphs(contents.text()));
}

Result<Chapters> markdown_chapters(const Path& source, std::string_view title) {
    auto contents = CV_TRY(read_text_file_contents(source));
    contents.normalize_newlines();
    return one_chapter(source, title, markdown_to_xhtml(contents.text()));
}

Result<Chapters> docx_chapters(const Path& source, std::string_view title) {
    const std::string name = file_name_or_default(source);
    DocxDocumentPart part = read_docx_document_part(source);
    switch (part.status) {
        case DocxDocumentRead::Read:
            break;
        case DocxDocumentRead::CannotOpenFile:
            // When the file can't be opened, the text field carries the reason instead of the
            // document.
            return error(archive_texts::open_failed(name, part.text));
        case DocxDocumentRead::TooLarge:
            return error(archive_texts::too_large(name));
        case DocxDocumentRead::NotAZip:
        case DocxDocumentRead::NoDocumentPart:
        case DocxDocumentRead::Damaged:
        case DocxDocumentRead::NotUtf8:
            return error(damaged_file_message_for_name(name));
    }
    std::vector<std::string> paragraphs;
    Status walked = walk_docx_paragraphs(part.text, [&](std::string_view paragraph) {
        const std::string_view trimmed = trim_white_space(paragraph);
        // Copied into a string, so the paragraph need not outlive the callback.
        if (!trimmed.empty()) paragraphs.emplace_back(trimmed);
    });
    // A failed walk throws away the paragraphs gathered so far, so a damaged document doesn't
    // yield a shortened book.
    if (!walked) return error(damaged_file_message_for_name(name) + " (" + walked.error() + ")");
    return one_chapter(source, title, join_xhtml_paragraphs(paragraphs));
}

// The title goes unused, but the parameter must stay to fit the function pointer in the table.
Result<Chapters> pdf_chapters(const Path& source, std::string_view) {
    CV_TRY(require_pdfium());
    // A page that cannot be read fails the file rather than shortening the book.
    auto pages = CV_TRY(extract_pdf_page_texts(source));
    Chapters chapters;
    chapters.reserve(pages.size());
    // Tracked apart from the bodies, because the filler for blank pages leaves none of them empty.
    bool any_text = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string body = text_to_xhtml_paragraphs(normalize_newlines(std::move(pages[i])));
        // A blank page still gets a chapter, so "Page 3" remains the third page of the PDF when
        // page 2 has no text.
        if (body.empty())
            body = "<p>&#160;</p>\n";
        else
            any_text = true;
        chapters.push_back({"Page " + std::to_string(i + 1), std::move(body)});
    }
    if (!any_text) return error(no_text_message(source));
    return chapters;
}

struct SourceKind {
    std::string_view extension;
    Result<Chapters> (*chapters)(const Path&, std::string_view);
};

constexpr SourceKind k_source_kinds[] = {
    {"txt", text_chapters},
    {"md", markdown_chapters},
    {"docx", docx_chapters},
    {"pdf", pdf_chapters},
};

}  // namespace

Result<Chapters> epub_chapters_from_source(const Path& source, std::string_view title) {
    const std::string extension = extension_unicode_lowered(source);
    for (const SourceKind& kind : k_source_kinds)
        if (kind.extension == extension) return kind.chapters(source, title);
    return error("can't convert ." + extension + " to EPUB");
}

}  // namespace corvalind
