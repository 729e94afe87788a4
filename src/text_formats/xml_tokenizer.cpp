/*
 * Cuts an XML document into events, one for each call of next(), without building a tree.
 * Character data up to the next '<' is handed out directly; whatever begins with '<' goes to
 * markup(), which handles comments, CDATA, DOCTYPE and processing instructions and leaves the rest
 * to tag(). They share one position in the document, a stack of open element names and a stored
 * error that ends the stream. Names and contents are views into the caller's document, so its
 * memory must outlive the tokenizer and the events. References stay raw until
 * get_xml_attribute_value resolves them.
 */
#include "text_formats/xml_tokenizer.hpp"

#include <cstring>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "text_formats/xml_text.hpp"

namespace corvalind {
namespace {

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `at` must not exceed the text's size, or substr throws; a prefix longer than the rest simply
// compares unequal.
bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

// The end of a tag that starts at `from`: the position of its '>', with
// quoted attribute values passed over; npos when the document ends first.
std::size_t tag_end(std::string_view doc, std::size_t from) {
    // Holds the quote character that opened the value, so in a="it's > b" neither the apostrophe
    // nor the '>' ends anything.
    char quote = 0;
    for (std::size_t i = from; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The end of a document type declaration starting at `from`: its closing
// '>' outside quotes, comments and the bracketed internal subset.
std::size_t doctype_end(std::string_view doc, std::size_t from) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' && starts_with(doc, i, "<!--")) {
            // The search starts behind "<!--", so that the dashes of the opening mark cannot count
            // as part of the closing one.
            const std::size_t close = doc.find("-->", i + 4);
            if (close == std::string_view::npos) return close;
            // Lands on the '>' of "-->", which the loop's ++i then steps over; otherwise it would
            // pass for the end of the declaration.
            i = close + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A stray ']' must not take the depth below zero, since the closing '>' is only
            // accepted at exactly zero.
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

Result<XmlEvent> XmlTokenizer::fail(std::string text) {
    m_error = std::move(text);
    m_position = m_document.size();
    return error(*m_error);
}

Result<XmlEvent> XmlTokenizer::next() {
    // Checked before the position, because fail() moves that to the end of the document and a
    // failure would otherwise look like a normal end.
    if (m_error) return error(*m_error);
    if (m_position >= m_document.size()) return XmlEvent{};
    if (m_document[m_position] != '<') {
        const void* found = std::memchr(m_document.data() + m_position, '<', m_document.size() - m_position);
        const std::size_t end =
            found ? std::size_t(static_cast<const char*>(found) - m_document.data()) : m_document.size();
        // Never empty, as the current character is not '<'. In "ab<c>" the text is "ab", and the
        // position moves to 2, where the next call finds the tag.
        XmlEvent text{XmlEventKind::Text, {}, m_document.substr(m_position, end - m_position)};
        m_position = end;
        return text;
    }
    return markup();
}

Result<XmlEvent> XmlTokenizer::markup() {
    const std::string_view doc = m_document;
    const std::size_t at = m_position;
    const auto delimited = [&](XmlEventKind kind, std::size_t open, std::string_view close,
                               const char* unclosed) -> Result<XmlEvent> {
        // Searching from behind the opening mark keeps the two marks from overlapping. For
        // "<!--x-->" at 0 the closing mark is found at 5, the content is the one byte at 4, and
        // the position becomes 8.
        const std::size_t end = doc.find(close, at + open);
        if (end == std::string_view::npos) return fail(unclosed);
        m_position = end + close.size();
        return XmlEvent{kind, {}, doc.substr(at + open, end - at - open)};
    };
    if (starts_with(doc, at, "<!--")) return delimited(XmlEventKind::Comment, 4, "-->", "comment not closed");
    if (starts_with(doc, at, "<![CDATA[")) return delimited(XmlEventKind::CData, 9, "]]>", "CDATA section not closed");
    if (starts_with(doc, at, "<!DOCTYPE") || starts_with(doc, at, "<!doctype")) {
        const std::size_t end = doctype_end(doc, at + 9);
        if (end == std::string_view::npos) return fail("DOCTYPE not closed");
        m_position = end + 1;
        return XmlEvent{XmlEventKind::DocType, {}, doc.substr(at + 9, end - at - 9)};
    }
    // Has to follow the comment, CDATA and DOCTYPE cases, which begin with the same two
    // characters.
    if (starts_with(doc, at, "<!")) return fail("unknown markup at byte " + std::to_string(at));
    if (starts_with(doc, at, "<?")) {
        // The target must be exactly "xml" to make a declaration, hence the check for white space
        // after it: "xml-stylesheet" stays a processing instruction.
        auto event = delimited(XmlEventKind::ProcessingInstruction, 2, "?>", "processing instruction not closed");
        if (event && (event->content == "xml" || starts_with(event->content, 0, "xml ") ||
                      starts_with(event->content, 0, "xml\t") || starts_with(event->content, 0, "xml\n") ||
                      starts_with(event->content, 0, "xml\r")))
            event->kind = XmlEventKind::Declaration;
        return event;
    }
    return tag();
}

Result<XmlEvent> XmlTokenizer::tag() {
    const std::string_view doc = m_document;
    const std::size_t at = m_position;
    const std::size_t end = tag_end(doc, at + 1);
    if (end == std::string_view::npos) return fail("tag not closed at byte " + std::to_string(at));
    m_position = end + 1;
    std::string_view inside = doc.substr(at + 1, end - at - 1);

    if (!inside.empty() && inside[0] == '/') {
        const std::string_view name = trim_xml_space(inside.substr(1));
        if (name.empty()) return fail("end tag without a name at byte " + std::to_string(at));
        // Applies in both end tag modes: CloseInnermost forgives a wrong name, but there must be
        // an element to close.
        if (m_open.empty()) return fail("unmatched end tag </" + std::string(name) + ">");
        // Names are compared as written, so "a:p" does not close "b:p".
        if (m_end_tags == XmlEndTags::MustMatch && m_open.back() != name)
            return fail("expected </" + std::string(m_open.back()) + ">, but </" + std::string(name) + "> found");
        m_open.pop_back();
        return XmlEvent{XmlEventKind::End, name, {}};
    }

    // The slash is taken off before the name is read, so "<br/>" gives the name "br" and not
    // "br/".
    const bool empty = !inside.empty() && inside.back() == '/';
    if (empty) inside.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < inside.size() && !is_xml_space(inside[name_end])) ++name_end;
    const std::string_view name = inside.substr(0, name_end);
    if (name.empty()) return fail("tag without a name at byte " + std::to_string(at));
    // tag_end does not stop at '<', so a tag missing its '>' as in "<a<b>" arrives here as the
    // name "a<b" and is refused.
    if (name.find_first_of("<\"'=") != std::string_view::npos)
        return fail("invalid tag name at byte " + std::to_string(at));
    // An empty element gets no end tag, so pushing it would make the next end tag close the wrong
    // element.
    if (!empty) m_open.push_back(name);
    return XmlEvent{empty ? XmlEventKind::Empty : XmlEventKind::Start, name, inside.substr(name_end)};
}

std::string_view xml_local_name(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Walks over the text key by key. A key without '=' or without a quoted value is dropped and
// reading goes on from there: in a=1 b="2" the "1" is read as another key without a value, and "b"
// is still found. Each pass moves forward, since it consumes either a key character or an '='.
std::optional<std::string_view> find_xml_attribute(std::string_view attributes, std::string_view local_name) {
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && is_xml_space(attributes[i])) ++i;
        if (i >= n) break;
        const std::size_t key_start = i;
        while (i < n && !is_xml_space(attributes[i]) && attributes[i] != '=') ++i;
        const std::string_view key = attributes.substr(key_start, i - key_start);
        while (i < n && is_xml_space(attributes[i])) ++i;
        if (i >= n || attributes[i] != '=') continue;  // malformed: no value, move on
        ++i;
        while (i < n && is_xml_space(attributes[i])) ++i;
        if (i >= n || (attributes[i] != '"' && attributes[i] != '\'')) continue;
        const char quote = attributes[i];
        const std::size_t close = attributes.find(quote, i + 1);
        // Without a closing quote the rest of the text belongs to this value, so no further
        // attribute can be told apart.
        if (close == std::string_view::npos) break;
        const std::string_view value = attributes.substr(i + 1, close - i - 1);
        i = close + 1;
        // Compared only after the whole value has been passed over, so that text such as id="1"
        // inside another value is not mistaken for an attribute. The prefix is ignored: "r:id"
        // answers to "id".
        if (!key.empty() && xml_local_name(key) == local_name) return value;
    }
    return std::nullopt;
}

// An empty result means that no such attribute was found; one that is present but holds an unknown
// reference still gives a string.
std::optional<std::string> get_xml_attribute_value(const XmlEvent& tag, std::string_view local_name) {
    const auto raw = find_xml_attribute(tag.content, local_name);
    if (!raw) return std::nullopt;
    if (auto resolved = resolve_xml_references(*raw)) return resolved;
    return decode_utf8_lossy_per_byte(*raw);
}

}  // namespace corvalind
