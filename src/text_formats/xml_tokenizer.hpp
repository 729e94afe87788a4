#pragma once
// A small pull tokenizer for the XML inside document packages (DOCX, EPUB).
// It never processes a document type declaration: no entity is declared,
// expanded or fetched, so "&name;" of a DTD stays literal text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

enum class XmlEventKind {
    Start,  // <name attr="v">
    End,  // </name>
    Empty,  // <name attr="v"/>
    Text,  // character data, raw (references unresolved)
    CData,  // <![CDATA[content]]>
    Comment,  // <!--content-->
    Declaration,  // <?xml ...?>
    ProcessingInstruction,  // <?target ...?>
    DocType,  // <!DOCTYPE ...>, skipped whole
    EndOfDocument,
};

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::EndOfDocument;
    std::string_view name;  // tags: the name as written, prefix included
    std::string_view content;  // tags: the attribute text; others: the raw content
};

enum class XmlEndTags {
    MustMatch,  // an end tag must name the innermost open element
    CloseInnermost,  // an end tag closes the innermost element whatever it names
};

class XmlTokenizer {
public:
    explicit XmlTokenizer(std::string_view document, XmlEndTags end_tags = XmlEndTags::MustMatch)
        : m_document(document), m_end_tags(end_tags) {}

    // The next event; a syntax error is a failure text, after which the
    // tokenizer keeps answering it. Elements left open at the end are not an
    // error.
    Result<XmlEvent> next();

private:
    Result<XmlEvent> fail(std::string text);
    Result<XmlEvent> markup();
    Result<XmlEvent> tag();

    std::string_view m_document;
    std::size_t m_position = 0;
    XmlEndTags m_end_tags;
    std::vector<std::string_view> m_open;
    std::optional<std::string> m_error;
};

// The part of a name after its last ':'.
std::string_view xml_local_name(std::string_view name);

// The raw value (references unresolved) of the first well-formed attribute
// whose local name is `local_name`; malformed attributes are passed over.
std::optional<std::string_view> find_xml_attribute(std::string_view attributes, std::string_view local_name);

// The same value with references resolved; when they cannot be, the raw
// value with invalid UTF-8 replaced.
std::optional<std::string> get_xml_attribute_value(const XmlEvent& tag, std::string_view local_name);

}  // namespace corvalind
