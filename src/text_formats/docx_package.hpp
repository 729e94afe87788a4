#pragma once
// "word/document.xml" of a DOCX file, read under the archive budget; shared
// by the text reader and the EPUB writer, which word the failures their way.

#include <filesystem>
#include <string>

namespace corvalind {

enum class DocxDocumentRead {
    Read,
    CannotOpenFile,  // `text`: the system's words
    NotAZip,
    NoDocumentPart,
    TooLarge,
    Damaged,  // `text`: the ZIP reader's words
    NotUtf8,
};

struct DocxDocumentPart {
    DocxDocumentRead status = DocxDocumentRead::Read;
    std::string text;  // the part's XML, or the failure's words
};

DocxDocumentPart read_docx_document_part(const std::filesystem::path& path);

}  // namespace corvalind
