#include "epub/epub_sources.hpp"
#include "epub/epub_writer.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/document_names.hpp"

namespace corvalind {
using Path = std::filesystem::path;

Result<Path> convert_to_epub(const Path& source, const Path& folder) {
    const std::string title = file_stem_or_file(source);
    auto chapters = epub_chapters_from_source(source, title);
    if (!chapters) return std::move(chapters).take_error();
    return write_epub_book(folder, title, *chapters);
}

}  // namespace corvalind
