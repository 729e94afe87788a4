/*
 * Runs the tokenizer over short documents and compares its events, flattened to text, with what is
 * expected. The tokenizer hands out names and raw content one event at a time, and references in
 * that content stay unresolved until the text helpers are called on it. The last tests cover those
 * helpers: looking up attributes, resolving references and escaping text.
 */
#include "text_formats/xml_tokenizer.hpp"

#include <gtest/gtest.h>

#include "text_formats/xml_text.hpp"

namespace corvalind {
namespace {

// Events as "kind:name:content" lines, or the failure text at the end.
std::string events_of(std::string_view xml, XmlEndTags end_tags = XmlEndTags::MustMatch) {
    // Indexed by the numeric value of the event kind, so the order here has to follow the enum.
    // The end of the document needs no name because the loop returns before the lookup.
    static const char* k_kinds[] = {"start", "end", "empty", "text", "cdata", "comment", "decl", "pi", "doctype"};
    XmlTokenizer tokens(xml, end_tags);
    std::string out;
    for (;;) {
        auto event = tokens.next();
        // The events read before the failure are kept in front of the message, so a test can see
        // how far the tokenizer came.
        if (!event) return out + "error:" + event.error();
        if (event->kind == XmlEventKind::EndOfDocument) return out;
        out += std::string(k_kinds[int(event->kind)]) + ":" + std::string(event->name) + ":" +
               std::string(event->content) + "\n";
    }
}

TEST(XmlTokenizer, EventsOfEveryKind) {
    // The > inside the quoted x value must not end the start tag, and the space in the last end
    // tag must not become part of its name. The content of a tag is whatever follows its name,
    // leading space included.
    EXPECT_EQ(events_of("<?xml version=\"1.0\"?><!-- c --><a x=\"1>2\" y='3'>t &amp; u<b/><![CDATA[<raw>]]>"
                        "<?pi data?></a >"),
              "decl::xml version=\"1.0\"\ncomment:: c \nstart:a: x=\"1>2\" y='3'\ntext::t &amp; u\n"
              "empty:b:\ncdata::<raw>\npi::pi data\nend:a:\n");
    EXPECT_EQ(events_of("<br />"), "empty:br: \n");
}

TEST(XmlTokenizer, DocumentTypesAreSkippedNeverExpanded) {
    // Expanded, lol3 would be 8 times 8 copies of lol, 192 characters. The ] and > inside the
    // comment must not end the document type early.
    const std::string laughs =
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\"><!-- ] > -->"
        "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><w:t>&lol3;&xxe;</w:t>";
    XmlTokenizer tokens(laughs);
    auto doctype = tokens.next();
    ASSERT_TRUE(doctype);
    EXPECT_EQ(doctype->kind, XmlEventKind::DocType);
    // Steps over the start tag to reach the text.
    ASSERT_TRUE(tokens.next());
    auto text = tokens.next();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content, "&lol3;&xxe;");
    EXPECT_FALSE(resolve_xml_references(text->content));
}

TEST(XmlTokenizer, SyntaxErrorsAndEndTagModes) {
    struct Case {
        const char* xml;
        XmlEndTags mode;
        // Compared with the end of the flattened events only, since valid events may come before
        // the failure. Elements still open at the end of input are no error, and CloseInnermost
        // lets </a> close b but still needs some open element.
        const char* expected_tail;
    } cases[] = {
        {"<a><b></a>", XmlEndTags::MustMatch, "error:expected </b>, but </a> found"},
        {"<a><b></a>", XmlEndTags::CloseInnermost, "end:a:\n"},
        {"</a>", XmlEndTags::CloseInnermost, "error:unmatched end tag </a>"},
        {"<a x=\"1", XmlEndTags::MustMatch, "error:tag not closed at byte 0"},
        {"<!-- open", XmlEndTags::MustMatch, "error:comment not closed"},
        {"a < b", XmlEndTags::MustMatch, "error:tag not closed at byte 2"},
        {"a < b>", XmlEndTags::MustMatch, "error:tag without a name at byte 2"},
        {"<a><b>unclosed", XmlEndTags::MustMatch, "text::unclosed\n"},
        {"<!ELEMENT x>", XmlEndTags::MustMatch, "error:unknown markup at byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string events = events_of(c.xml, c.mode);
        EXPECT_TRUE(events.ends_with(c.expected_tail)) << events;
    }
}

TEST(XmlTokenizer, AttributesByLocalName) {
    // The prefixed id comes first and wins over the plain one, as prefixes are ignored. The
    // attribute without a value is passed over, and a value whose reference can't be resolved is
    // returned as written.
    XmlTokenizer tokens("<item bad junk='x' opf:id=\"a&amp;b\" id=\"second\" href='h%20&#x41;' odd=\"&nbsp;\"/>");
    auto tag = tokens.next();
    ASSERT_TRUE(tag);
    EXPECT_EQ(get_xml_attribute_value(*tag, "id"), "a&b");
    EXPECT_EQ(get_xml_attribute_value(*tag, "href"), "h%20A");
    EXPECT_EQ(get_xml_attribute_value(*tag, "odd"), "&nbsp;");
    EXPECT_EQ(get_xml_attribute_value(*tag, "junk"), "x");
    EXPECT_FALSE(get_xml_attribute_value(*tag, "missing"));
    EXPECT_EQ(xml_local_name("a:b:c"), "c");
}

TEST(XmlText, ReferencesAndEscaping) {
    EXPECT_EQ(resolve_xml_references("A &amp; B &lt;&gt;&quot;&apos; &#233;&#x20AC;"),
              "A & B <>\"' \xC3\xA9\xE2\x82\xAC");
    // Refused in turn: a name XML does not predefine, the NUL character, a surrogate, and an
    // ampersand that starts no reference.
    EXPECT_FALSE(resolve_xml_references("&nbsp;"));
    EXPECT_FALSE(resolve_xml_references("&#0;"));
    EXPECT_FALSE(resolve_xml_references("&#xD800;"));
    EXPECT_FALSE(resolve_xml_references("a & b"));
    // The two control characters vanish while tab, CR and LF stay. U+FFFE and the cut-off byte C3
    // together leave a single U+FFFD, and the apostrophe is not escaped.
    EXPECT_EQ(escape_xml_text("Tom & \"Jerry\" <x> it's\x01\x0B\t\r\n\xEF\xBF\xBE\xC3"),
              "Tom &amp; &quot;Jerry&quot; &lt;x&gt; it's\t\r\n\xEF\xBF\xBD");
    std::string out;
    append_escaped_xml_text(out, "a\r\nb", CarriageReturns::Drop);
    EXPECT_EQ(out, "a\nb");
}

}  // namespace
}  // namespace corvalind
