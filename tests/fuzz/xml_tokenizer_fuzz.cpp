// The XML tokenizer in both end-tag modes: it ends, and every event lies inside the document.

#include "fuzz_support.hpp"
#include "text_formats/xml_tokenizer.hpp"

// Feeds the input to a fresh tokenizer per mode, pulls events until an error or the document's
// end, and compares each event's views with the input by address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    auto inside = [&](std::string_view part) {
        // An empty part passes wherever it points, as a default string_view holds a null pointer.
        return part.empty() || (part.data() >= document.data() && part.data() + part.size() <= document.data() + size);
    };
    for (XmlEndTags mode : {XmlEndTags::MustMatch, XmlEndTags::CloseInnermost}) {
        XmlTokenizer tokenizer(document, mode);
        for (std::size_t steps = 0;; ++steps) {
            // Counting from 0 allows size + 2 calls: on empty input a third one fails here instead
            // of looping forever.
            fuzz::require(steps <= size + 1, "the tokenizer advances");
            auto event = tokenizer.next();
            if (!event || event->kind == XmlEventKind::EndOfDocument) break;
            fuzz::require(inside(event->name) && inside(event->content), "events inside the document");
            if (event->kind == XmlEventKind::Start || event->kind == XmlEventKind::Empty)
                (void)get_xml_attribute_value(*event, "id");
        }
    }
    return 0;
}
