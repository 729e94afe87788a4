/*
 * Opens a book as a zip archive and follows its chain of references: the container names the
 * package document, whose manifest maps ids to files and whose spine gives the reading order. Each
 * spine entry that names an HTML document is resolved to an archive member, read, and walked as
 * XML events that fill a text buffer, cut into blocks at block and heading tags. One byte budget
 * is shared by every member read for the book. A broken container or package document fails the
 * call, while an unreadable chapter is skipped.
 */
#include "epub/epub_reader.hpp"

#include <unordered_map>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "archive/zip_package.hpp"
#include "base/file_names.hpp"
#include "base/numbers.hpp"
#include "base/refusals.hpp"
#include "base/text_case.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "text_formats/xml_text.hpp"
#include "text_formats/xml_tokenizer.hpp"

namespace corvalind {
namespace {

using Blocks = std::vector<EpubTextBlock>;

// The text inside these is dropped, however deeply it is nested. "header" is a block element and
// keeps its text; only "head" is skipped.
constexpr std::string_view k_skipped_elements[] = {"head", "svg", "nav", "style", "title", "script"};
constexpr std::string_view k_block_elements[] = {
    "p",  "div",   "pre",   "body",   "ul",     "ol",     "dl",         "li",      "dd",      "dt",        "tr",
    "hr", "table", "aside", "header", "footer", "figure", "figcaption", "section", "article", "blockquote"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

// 1 to 6 for "h1" to "h6", else 0.
std::uint8_t heading_level(std::string_view name) {
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return std::uint8_t(name[1] - '0');
    return 0;
}

// The pending text as one block: lines kept, white space runs made one space.
void flush_epub_text_block(std::string& buffer, std::uint8_t level, Blocks& blocks) {
    // White space is settled here and not while text arrives, because one run may be spread over
    // several text events. For example, "  a \t b\n \n c" becomes "a b\nc": the blank middle line
    // vanishes and each gap shrinks to one space.
    std::string text;
    std::size_t start = 0;
    // The comparison includes the size itself, so the piece after a final LF is also visited;
    // start then becomes size + 1 and ends the loop.
    while (start <= buffer.size()) {
        const std::size_t end = std::min(buffer.find('\n', start), buffer.size());
        const std::string_view piece = std::string_view(buffer).substr(start, end - start);
        std::string line;
        bool gap = false;
        for (std::size_t i = 0; i < piece.size();) {
            // next_code_point moves i past the whole character, so its first byte is remembered
            // here to copy all of its bytes below.
            const std::size_t at = i;
            if (is_unicode_white_space(next_code_point(piece, i))) {
                gap = true;
                continue;
            }
            // The space is written only when a visible character follows, which drops white space
            // at both ends of the line without a separate trim.
            if (gap && !line.empty()) line.push_back(' ');
            gap = false;
            line.append(piece.substr(at, i - at));
        }
        if (!line.empty()) {
            if (!text.empty()) text.push_back('\n');
            text.append(line);
        }
        start = end + 1;
    }
    // A buffer of nothing but white space adds no block, yet it is still cleared for the next one.
    if (!text.empty()) blocks.push_back({std::move(text), level});
    buffer.clear();
}

// Either sign is enough: a media type containing "html", or a file name with an HTML extension
// once the query and fragment are cut off. The second covers items whose media type is missing or
// wrong.
bool is_content_document(std::string_view href, std::string_view media_type) {
    if (ascii_lower(media_type).find("html") != std::string::npos) return true;
    std::string name = ascii_lower(href.substr(0, href.find_first_of("?#")));
    return name.ends_with(".xhtml") || name.ends_with(".html") || name.ends_with(".htm");
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct ManifestItem {
    std::string href;
    std::string media_type;
};

// Members of one open book, read whole, all together within the archive budget.
class BookEntries {
public:
    enum class Outcome { Read, Unreadable, TooLarge };

    explicit BookEntries(const ZipPackage& package) : m_package(package) {}

    // Valid UTF-8 or Unreadable.
    Outcome read(std::string_view name, std::string& text) {
        // The limit is what earlier reads left over, so many members of moderate size are bounded
        // by their sum and not one by one.
        ZipMemberBytes member = m_package.read_member(name, m_budget);
        if (member.status == ZipMemberRead::TooLarge) return Outcome::TooLarge;
        if (member.status != ZipMemberRead::Read || !is_valid_utf8(member.text)) return Outcome::Unreadable;
        m_budget -= member.text.size();
        text = std::move(member.text);
        return Outcome::Read;
    }

private:
    // Held by reference, so the package has to outlive this object.
    const ZipPackage& m_package;
    std::uint64_t m_budget = k_archive_read_budget;
};

std::optional<std::string> rootfile_path(std::string_view container) {
    XmlTokenizer tokens(container);
    for (;;) {
        auto event = tokens.next();
        if (!event || event->kind == XmlEventKind::EndOfDocument) return std::nullopt;
        // The first rootfile that has a full-path wins; one without it is passed over and the
        // search goes on.
        if ((event->kind == XmlEventKind::Start || event->kind == XmlEventKind::Empty) &&
            xml_local_name(event->name) == "rootfile")
            if (auto path = get_xml_attribute_value(*event, "full-path")) return path;
    }
}

// An XML error ends the walk: what was gathered so far is used.
void read_package_document(std::string_view opf, std::unordered_map<std::string, ManifestItem>& manifest,
                           std::vector<std::string>& spine) {
    XmlTokenizer tokens(opf);
    for (;;) {
        auto event = tokens.next();
        if (!event || event->kind == XmlEventKind::EndOfDocument) return;
        if (event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) continue;
        const std::string_view name = xml_local_name(event->name);
        if (name == "item") {
            auto id = get_xml_attribute_value(*event, "id");
            auto href = get_xml_attribute_value(*event, "href");
            // An item needs both an id and an href to be usable. A repeated id replaces the
            // earlier item, and a missing media type is stored as empty, which leaves the decision
            // to the file name.
            if (id && href)
                manifest[*id] = {std::move(*href), get_xml_attribute_value(*event, "media-type").value_or("")};
        } else if (name == "itemref") {
            auto idref = get_xml_attribute_value(*event, "idref");
            // An absent "linear" attribute compares unequal to "no", so only items explicitly
            // taken out of the linear order are left out.
            if (idref && get_xml_attribute_value(*event, "linear") != "no") spine.push_back(std::move(*idref));
        }
    }
}

}  // namespace

std::string percent_decode_path(std::string_view text) {
    const auto hex = hex_digit_value;
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text; an incomplete or malformed escape such as "%4" or
        // "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes.push_back(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Decoded as a whole because one character may span several escapes: "%C3%A9" is two bytes
    // here but a single "é".
    return decode_utf8_lossy_per_byte(bytes);
}

std::string resolve_epub_href(std::string_view package_folder, std::string_view href) {
    href = href.substr(0, href.find_first_of("?#"));
    if (href.starts_with('/')) return percent_decode_path(href.substr(1));
    std::vector<std::string_view> segments;
    // Dot segments have a meaning only in the href; in the package folder they are kept as plain
    // names. Folder "OEBPS/text" with href "../img/a.xhtml" gives "OEBPS/img/a.xhtml".
    auto take = [&](std::string_view path, bool relative) {
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view segment = path.substr(start, end - start);
            start = end + 1;
            if (segment.empty() || (relative && segment == ".")) continue;
            if (relative && segment == "..") {
                if (!segments.empty()) segments.pop_back();
                continue;
            }
            segments.push_back(segment);
        }
    };
    // The folder goes first so that ".." in the href can remove its segments.
    take(package_folder, false);
    take(href, true);
    std::string joined;
    for (std::string_view segment : segments) {
        if (!joined.empty()) joined.push_back('/');
        joined.append(segment);
    }
    return percent_decode_path(joined);
}

void append_epub_document_blocks(std::string_view xhtml, Blocks& blocks) {
    // XHTML's most common entity, which no DTD is read to declare.
    std::string replaced;
    if (xhtml.find("&nbsp;") != std::string_view::npos)
        xhtml = replaced = replace_all(std::string(xhtml), "&nbsp;", "&#160;");
    // The tokenizer may be reading from the replaced copy, so that string is declared outside the
    // condition and lives as long as the walk.
    XmlTokenizer tokens(xhtml, XmlEndTags::CloseInnermost);
    std::string buffer;
    std::uint8_t level = 0;
    // Depth of open skipped elements. It is a count and not a flag because they can nest, as a
    // title inside an svg does; text is collected only at zero.
    std::size_t skip = 0;
    for (;;) {
        auto event = tokens.next();
        if (!event || event->kind == XmlEventKind::EndOfDocument) break;
        const XmlEvent& e = *event;
        const std::string_view name = xml_local_name(e.name);
        switch (e.kind) {
            case XmlEventKind::Start:
                if (is_one_of(name, k_skipped_elements))
                    ++skip;
                else if (skip > 0)
                    break;
                else if (is_one_of(name, k_block_elements))
                    flush_epub_text_block(buffer, 0, blocks);
                else if (const std::uint8_t heading = heading_level(name)) {
                    // Text waiting from before the heading is flushed with the old level first;
                    // setting the new level earlier would turn that text into part of the heading.
                    flush_epub_text_block(buffer, level, blocks);
                    level = heading;
                } else if (name == "br")
                    buffer.push_back('\n');
                break;
            case XmlEventKind::End:
                // The decrement stops at zero, since a stray end tag would otherwise wrap the
                // unsigned count and silence the rest of the document.
                if (is_one_of(name, k_skipped_elements))
                    skip -= skip > 0;
                else if (skip > 0)
                    break;
                else if (is_one_of(name, k_block_elements))
                    flush_epub_text_block(buffer, 0, blocks);
                else if (heading_level(name)) {
                    // Uses the level remembered from the start tag, not the one in the end tag.
                    // Inline elements reach none of these branches, so a heading with emphasis
                    // inside stays one block.
                    flush_epub_text_block(buffer, level, blocks);
                    level = 0;
                }
                break;
            case XmlEventKind::Empty:
                // A self-closed skipped element has no end event, so it must not raise the depth.
                if (skip > 0) break;
                if (is_one_of(name, k_block_elements))
                    flush_epub_text_block(buffer, 0, blocks);
                else if (heading_level(name))
                    flush_epub_text_block(buffer, level, blocks);
                else if (name == "br")
                    buffer.push_back('\n');
                break;
            case XmlEventKind::Text:
                if (skip > 0) break;
                // An entity XML does not predefine leaves the whole text as written.
                if (auto resolved = resolve_xml_references(e.content))
                    buffer.append(*resolved);
                else
                    buffer.append(decode_utf8_lossy_per_byte(e.content));
                break;
            case XmlEventKind::CData:
                // CDATA holds literal characters, so no references are resolved in it.
                if (skip == 0) buffer.append(decode_utf8_lossy_per_byte(e.content));
                break;
            default:
                break;
        }
    }
    // Keeps text that no closing tag flushed, including what was gathered before an XML error
    // ended the walk.
    flush_epub_text_block(buffer, level, blocks);
}

Result<Blocks> read_epub_blocks(const std::filesystem::path& path) {
    const std::string name = file_name_or_default(path);
    ZipPackage package;
    std::string why;
    switch (ZipPackage::open(path, package, why)) {
        case ZipPackageOpen::Opened:
            break;
        case ZipPackageOpen::CannotOpenFile:
            return error(archive_texts::open_failed(name, why));
        case ZipPackageOpen::NotAZip:
            return error(archive_texts::damaged(name));
    }
    BookEntries entries(package);
    // The container and the package document must be there; a missing or
    // unreadable chapter is passed over, but nothing too large is read.
    auto read_required = [&](std::string_view entry) -> Result<std::string> {
        std::string text;
        switch (entries.read(entry, text)) {
            case BookEntries::Outcome::Read:
                return text;
            case BookEntries::Outcome::TooLarge:
                return error(archive_texts::too_large(name));
            case BookEntries::Outcome::Unreadable:
                break;
        }
        return error(archive_texts::damaged(name));
    };

    auto container = CV_TRY(read_required("META-INF/container.xml"));
    const std::optional<std::string> package_path = rootfile_path(container);
    if (!package_path) return error(archive_texts::damaged(name));
    const std::size_t slash = package_path->rfind('/');
    // A view into package_path, which must stay unchanged while chapters are resolved.
    // "OEBPS/content.opf" gives "OEBPS"; a package document at the root gives an empty folder.
    const std::string_view package_folder =
        slash == std::string::npos ? std::string_view() : std::string_view(*package_path).substr(0, slash);
    auto opf = CV_TRY(read_required(*package_path));

    std::unordered_map<std::string, ManifestItem> manifest;
    std::vector<std::string> spine;
    read_package_document(opf, manifest, spine);

    Blocks blocks;
    // Runs after the whole package document was read, so the order of manifest and spine in it
    // does not matter. An idref without a manifest item, or one naming something other than HTML,
    // is skipped.
    for (const std::string& idref : spine) {
        const auto item = manifest.find(idref);
        if (item == manifest.end() || !is_content_document(item->second.href, item->second.media_type)) continue;
        std::string xhtml;
        switch (entries.read(resolve_epub_href(package_folder, item->second.href), xhtml)) {
            case BookEntries::Outcome::Read:
                break;
            case BookEntries::Outcome::TooLarge:
                return error(archive_texts::too_large(name));
            case BookEntries::Outcome::Unreadable:
                continue;
        }
        append_epub_document_blocks(xhtml, blocks);
    }
    if (!blocks.empty()) return blocks;
    // Looked at only when no text came out, because an encryption list may cover just fonts; a
    // book with readable chapters still converts.
    if (package.has_member("META-INF/encryption.xml"))
        return error("Couldn't read " + name + ": it's protected by DRM.");
    return error("Couldn't convert " + name + ": " + refusal_text(k_refuse_no_text) + ".");
}

}  // namespace corvalind
