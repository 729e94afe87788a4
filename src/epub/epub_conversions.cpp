/*
 * Converts between EPUB books and plain documents in both directions. Going out, a target label
 * picks a table row, the reader cuts the book into text blocks, and the row's function joins them
 * into one string and writes the file. Going in, the source becomes chapters and the chapters
 * become a book named after the source. A failure while reading ends the conversion before an
 * output file is begun.
 */
#include "epub/epub_conversions.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "epub/epub_reader.hpp"
#include "epub/epub_sources.hpp"
#include "epub/epub_writer.hpp"
#include "text_formats/docx_builder.hpp"

namespace corvalind {
namespace {

using Path = std::filesystem::path;
using Blocks = std::vector<EpubTextBlock>;

// Every block followed by a blank line; a block's lines stay lines.
std::string blocks_to_text(const Blocks& blocks) {
    std::string out;
    for (const EpubTextBlock& block : blocks) out.append(block.text).append("\n\n");
    return out;
}

// Headings become one line after one to three '#'; nothing is escaped.
std::string blocks_to_markdown(const Blocks& blocks) {
    std::string out;
    for (const EpubTextBlock& block : blocks) {
        if (block.level == 0) {
            out.append(block.text);
        } else {
            // Levels 4 to 6 share the deepest marker, so a level 5 heading starts with "### ".
            out.append(std::min<std::size_t>(block.level, 3), '#').push_back(' ');
            // A Markdown heading ends at its line break, so a two-line title is joined; otherwise
            // its second line would become body text.
            for (char c : block.text) out.push_back(c == '\n' ? ' ' : c);
        }
        out.append("\n\n");
    }
    return out;
}

Result<Path> write_text(const Path& folder, const std::string& stem, const Blocks& blocks) {
    return write_output_file(folder, stem, "txt", blocks_to_text(blocks));
}

Result<Path> write_markdown(const Path& folder, const std::string& stem, const Blocks& blocks) {
    return write_output_file(folder, stem, "md", blocks_to_markdown(blocks));
}

// One paragraph per line; heading levels are not carried over.
Result<Path> write_docx(const Path& folder, const std::string& stem, const Blocks& blocks) {
    std::string lines;
    for (const EpubTextBlock& block : blocks) {
        // Separates blocks without a trailing break; this relies on block text never being empty.
        if (!lines.empty()) lines.push_back('\n');
        lines.append(block.text);
    }
    return build_docx_from_text(folder, stem, lines, DocxPageBreaks::Off);
}

struct EpubTarget {
    std::string_view label;
    Result<Path> (*write)(const Path& folder, const std::string& stem, const Blocks& blocks);
};

constexpr EpubTarget k_epub_targets[] = {{"TXT", write_text}, {"MD", write_markdown}, {"DOCX", write_docx}};

}  // namespace

Result<Path> convert_to_epub(const Path& source, const Path& folder) {
    const std::string title = file_stem_or_file(source);
    auto chapters = CV_TRY(epub_chapters_from_source(source, title));
    return write_epub_book(folder, title, chapters);
}

Result<Path> convert_epub_document(const Path& source, const TargetLabel& target, const Path& folder) {
    for (const EpubTarget& row : k_epub_targets) {
        // The label is matched before the book is opened, so an unsupported target fails without
        // any reading.
        if (target != row.label) continue;
        auto blocks = CV_TRY(read_epub_blocks(source));
        return row.write(folder, file_stem_or_file(source), blocks);
    }
    return error("can't convert epub to " + target.written());
}

}  // namespace corvalind
