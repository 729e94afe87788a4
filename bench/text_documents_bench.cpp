// A 50 MB text file as PDF and as DOCX, with the converter's peak memory,
// against `enscript | ps2pdf` and `pandoc` when they are installed. Every
// side runs as a child process (for a peer's pipeline, the peak is that of
// its largest process).
//
// Run by hand: build/bench/text_documents_bench [--rounds N]

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "peer_runs.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/text_pdf.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

// 50 x 1,048,576 = 52,428,800 bytes; prepare() cuts the text to exactly this size.
constexpr std::size_t k_input_bytes = 50u << 20;

// Runs in a child of its own through "--prepare", so the 50 MiB string never counts towards the
// measuring process, whose size a spawned child's peak starts from.
int prepare(const fs::path& dir) {
    fs::create_directories(dir / "work");
    // Prose-like lines of 20 to 160 characters, some accented words.
    static const char* words[] = {"lorem",
                                  "ipsum",
                                  "dolor",
                                  "sit",
                                  "amet",
                                  "caf\xC3\xA9",
                                  "na\xC3\xAFve",
                                  "consectetur",
                                  "adipiscing",
                                  "elit",
                                  "sed",
                                  "do",
                                  "eiusmod",
                                  "tempor",
                                  "\xE2\x82\xAC"
                                  "12",
                                  "incididunt",
                                  "ut",
                                  "labore",
                                  "et",
                                  "dolore"};
    // A fixed seed, and plain % instead of a library distribution, give the same text on every
    // run, so times from separate runs stay comparable.
    std::mt19937 random(11);
    std::string text;
    // The last line starts below the limit and adds at most 170 bytes (158 counted, then
    // "consectetur" and its space), so 256 spare bytes avoid a reallocation.
    text.reserve(k_input_bytes + 256);
    while (text.size() < k_input_bytes) {
        // A target of 20 to 159, counted in bytes with each word's space. The line ends with the
        // word that reaches it: for 20, "consectetur " (12) and "adipiscing " (11) stop at 23.
        const std::size_t length = 20 + random() % 140;
        std::size_t line = 0;
        while (line < length) {
            const char* w = words[random() % std::size(words)];
            text += w;
            text += ' ';
            line += std::strlen(w) + 1;
        }
        // The target is at least 20, so a word was added and the last byte is its space.
        text.back() = '\n';
    }
    text.resize(k_input_bytes);
    std::ofstream(dir / "book.txt", std::ios::binary) << text;
    return 0;
}

// `--pdf TEXT` and `--docx TEXT`: the document beside the text.
int pdf_child(const std::vector<std::string>& args) {
    // The count is tested first, so args[0] is read only when it exists. Exit code 1 makes
    // run_side mark our side as failed.
    return args.size() == 1 && convert_text_to_pdf(args[0], fs::path(args[0]).parent_path(), TextPdfFont::Proportional)
               ? 0
               : 1;
}

int docx_child(const std::vector<std::string>& args) {
    return args.size() == 1 && convert_text_to_docx(args[0]) ? 0 : 1;
}

// The name is pasted into a shell line, so pass plain program names only.
bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path work = context.dir / "work", text = work / "book.txt";
    // Captures by value, because the cases outlive this function. The source lies outside the work
    // folder, so it survives the refresh, and copy_file needs the target gone, as it throws on an
    // existing file.
    const auto before = [source = context.dir / "book.txt", work, text] {
        bench::fresh_folder(work);
        fs::copy_file(source, text);
    };
    // The folder arrives as $0 rather than inside the command text, so its path needs no escaping;
    // the commands can then use bare file names.
    auto shell = [&](const std::string& command) {
        return bench::Command{"sh", "-c", "cd \"$0\" && " + command, work.string()};
    };
    bench::PeerCase pdf{"txt_to_pdf", {context.self, "--pdf", text.string()}, {}, before};
    if (installed("enscript") && installed("ps2pdf"))
        pdf.peers.push_back({"enscript|ps2pdf", shell("enscript -q -B -p - book.txt | ps2pdf - book.pdf")});
    bench::PeerCase docx{"txt_to_docx", {context.self, "--docx", text.string()}, {}, before};
    if (installed("pandoc"))
        docx.peers.push_back({"pandoc", shell("pandoc -f markdown -t docx book.txt -o book.docx")});
    return {pdf, docx};
}

}  // namespace

int main(int argc, char** argv) {
    // Two rounds give each order once: ours first in round 0, last in round 1.
    return bench::run_bench(argc, argv,
                            {.title = "Text documents, ours against enscript|ps2pdf and pandoc",
                             .column = "conversion",
                             .prefix = "corvalind-text-bench",
                             .rounds = 2,
                             .prepare = prepare,
                             .children = {{"--pdf", pdf_child}, {"--docx", docx_child}},
                             .settings =
                                 {
                                     "input: 50 MiB of prose-like UTF-8 lines of 20-160 characters",
                                     "PDF: ours proportional font; peers only when installed",
                                 },
                             .cases = cases});
}
