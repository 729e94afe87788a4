// DOCX and EPUB readers over fuzzed XML inside a generated stored ZIP. The input's first half is the EPUB
// package document, its second half the DOCX body and the EPUB chapter alike.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/file_sink.hpp"
#include "archive/zip_writer.hpp"
#include "epub/epub_reader.hpp"
#include "fuzz_support.hpp"
#include "text_formats/docx_reader.hpp"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::filesystem::path write_package(const Members& members, const char* name) {
    const auto path = corvalind::fuzz::write_scratch_file(nullptr, 0, name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    {
        corvalind::FileSink sink(fd, 1 << 16);
        corvalind::ZipWriter zip(sink);
        for (const auto& [member, content] : members) (void)zip.add(member, content, corvalind::ZipMethod::Stored);
        (void)zip.finish();
    }
    ::close(fd);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string package = input.substr(0, size / 2), chapter = input.substr(size / 2);

    (void)read_docx_text(write_package({{"word/document.xml", chapter}}, "fuzz.docx"));
    (void)read_epub_blocks(
        write_package({{"mimetype", "application/epub+zip"},
                       {"META-INF/container.xml",
                        "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
                       {"OEBPS/content.opf", package},
                       {"OEBPS/c.xhtml", chapter}},
                      "fuzz.epub"));
    return 0;
}
