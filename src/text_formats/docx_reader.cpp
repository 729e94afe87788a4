/*
 * Extracts a Word document's text and writes it as a TXT file. document_part_text fetches the XML
 * or words its failure, walk_docx_paragraphs turns the token stream into paragraphs through a
 * callback, and read_docx_text joins those with LFs for convert_docx_to_txt. A failure in reading
 * is passed up before an output is written.
 */
#include "text_formats/docx_reader.hpp"

#include "archive/archive_texts.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/refusals.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/docx_package.hpp"
#include "text_formats/xml_text.hpp"
#include "text_formats/xml_tokenizer.hpp"

namespace corvalind {
namespace {

Result<std::string> document_part_text(const std::filesystem::path& path) {
    DocxDocumentPart part = read_docx_document_part(path);
    switch (part.status) {
        case DocxDocumentRead::Read:
            return std::move(part.text);
        case DocxDocumentRead::CannotOpenFile:
            return error(std::move(part.text));
        case DocxDocumentRead::NotAZip:
            return error(damaged_file_message(path));
        case DocxDocumentRead::NoDocumentPart:
            return error(refusal_text(k_refuse_docx_no_document));
        case DocxDocumentRead::TooLarge:
            return error(archive_texts::too_large(file_name_or_default(path)));
        case DocxDocumentRead::Damaged:
            return error(std::move(part.text));
        case DocxDocumentRead::NotUtf8:
            return error(refusal_text(k_refuse_not_utf8));
    }
    // Reached only with a status outside the enum, since every case above returns.
    return error(damaged_file_message(path));
}

}  // namespace

Status walk_docx_paragraphs(std::string_view xml, const std::function<void(std::string_view)>& paragraph) {
    std::string buffer;
    XmlTokenizer tokens(xml);
    // Text counts only inside w:t; this keeps out white space between tags and the text of other
    // elements, such as field codes.
    bool in_text = false;
    for (;;) {
        auto event = CV_TRY(tokens.next());
        const XmlEvent& e = event;
        switch (e.kind) {
            case XmlEventKind::Start:
                // Names are compared as written, prefix included, so the namespace isn't looked
                // up. A tab written as a start and end tag counts once, since its end tag adds
                // nothing.
                if (e.name == "w:t")
                    in_text = true;
                else if (e.name == "w:tab")
                    buffer.push_back('\t');
                else if (e.name == "w:br")
                    buffer.push_back('\n');
                break;
            case XmlEventKind::Empty:
                if (e.name == "w:tab")
                    buffer.push_back('\t');
                else if (e.name == "w:br" || e.name == "w:cr")
                    buffer.push_back('\n');
                break;
            case XmlEventKind::End:
                if (e.name == "w:t") {
                    in_text = false;
                } else if (e.name == "w:p") {
                    // The view points into buffer, which is cleared right after, so the callback
                    // must copy what it keeps.
                    paragraph(buffer);
                    buffer.clear();
                }
                break;
            case XmlEventKind::Text:
                if (in_text) {
                    // An entity XML does not predefine (a DTD's, say) stays as written.
                    if (auto resolved = resolve_xml_references(e.content))
                        buffer.append(*resolved);
                    else
                        buffer.append(e.content);
                }
                break;
            case XmlEventKind::EndOfDocument:
                if (!buffer.empty()) paragraph(buffer);
                return {};
            default:
                break;
        }
    }
}

Result<std::string> read_docx_text(const std::filesystem::path& path) {
    auto xml = document_part_text(path);
    if (!xml) return xml;
    std::string text;
    // Paragraphs "a", "", "b" and "" first give four lines; the loop below then strips the LFs
    // after b, which leaves "a", an empty line and "b".
    CV_TRY(walk_docx_paragraphs(*xml, [&](std::string_view paragraph) { text.append(paragraph).push_back('\n'); }));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

Result<std::filesystem::path> convert_docx_to_txt(const std::filesystem::path& source) {
    auto text = CV_TRY(read_docx_text(source));
    return write_output_file(output_folder_of(source), file_stem_or_file(source), "txt", text);
}

}  // namespace corvalind
