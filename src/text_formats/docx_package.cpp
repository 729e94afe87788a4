/*
 * Reads word/document.xml out of a DOCX in three steps, opening the ZIP, reading the member and
 * checking its UTF-8, and turns the first step that fails into a DocxDocumentRead status, so
 * callers never see ZIP types.
 */
#include "text_formats/docx_package.hpp"

#include "archive/archive_read.hpp"
#include "archive/zip_package.hpp"
#include "base/utf8.hpp"

namespace corvalind {

DocxDocumentPart read_docx_document_part(const std::filesystem::path& path) {
    DocxDocumentPart part;
    ZipPackage package;
    // The status keeps its default, Read, through the breaks; only failures set it.
    switch (ZipPackage::open(path, package, part.text)) {
        case ZipPackageOpen::Opened:
            break;
        case ZipPackageOpen::CannotOpenFile:
            part.status = DocxDocumentRead::CannotOpenFile;
            return part;
        case ZipPackageOpen::NotAZip:
            part.status = DocxDocumentRead::NotAZip;
            return part;
    }
    ZipMemberBytes member = package.read_member("word/document.xml", k_archive_read_budget);
    switch (member.status) {
        case ZipMemberRead::Read:
            break;
        case ZipMemberRead::NotFound:
            part.status = DocxDocumentRead::NoDocumentPart;
            return part;
        case ZipMemberRead::TooLarge:
            part.status = DocxDocumentRead::TooLarge;
            return part;
        case ZipMemberRead::Damaged:
            part.status = DocxDocumentRead::Damaged;
            part.text = std::move(member.text);
            return part;
    }
    // Checked before the move, so XML that isn't UTF-8 is never handed to the caller.
    if (!is_valid_utf8(member.text)) {
        part.status = DocxDocumentRead::NotUtf8;
        return part;
    }
    part.text = std::move(member.text);
    return part;
}

}  // namespace corvalind
