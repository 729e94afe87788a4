// A 50-page text PDF to pages at 150 dpi, ours against pdftoppm in the same
// run: to PNG (our conversion) against `pdftoppm -png -r 150`, and the
// render alone, written as PPM, against `pdftoppm -r 150`. Ours runs in a
// child process that loads the PDF engine module itself, so the load, like
// the process start, is timed on both sides.
//
// Run by hand: build/bench/pdf_render_bench [--rounds N]  (needs poppler-utils)

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "peer_runs.hpp"
#include "tests/unit/pdf_tools/pdf_fixtures.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Command;

namespace {

constexpr int k_pages = 50;

std::vector<testing::FixturePage> text_pages(int count) {
    const std::string words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor ";
    std::vector<testing::FixturePage> pages;
    for (int p = 0; p < count; ++p) {
        std::string text;
        for (int line = 0; line < 24; ++line) {
            if (line) text += '\n';
            const std::size_t start = std::size_t(p * 7 + line * 13) % words.size();
            text += (words + words).substr(start, 42);
        }
        pages.push_back({text});
    }
    return pages;
}

int prepare(const fs::path& dir) {
    testing::write_fixture_pdf(dir / "book.pdf", text_pages(k_pages));
    return 0;
}

// `--png PDF`: the conversion as the job runs it, pages into a folder beside the PDF.
int png_child(const std::vector<std::string>& args) {
    testing::use_built_pdf_engine();
    if (args.size() != 1) return 2;
    auto outputs = convert_pdf_document(args[0], "PNG", nullptr);
    return outputs && outputs->size() == std::size_t(k_pages) ? 0 : 1;
}

// `--render PDF FOLDER`: every page rendered as the conversion renders it,
// written as binary PPM like pdftoppm's.
int render_child(const std::vector<std::string>& args) {
    testing::use_built_pdf_engine();
    if (args.size() != 2 || !require_pdfium()) return 1;
    auto doc = open_pdf_with_pdfium(args[0]);
    if (!doc) return 1;
    for (int i = 0; i < pdf_page_count(*doc); ++i) {
        auto page = load_pdf_page(*doc, i);
        if (!page) return 1;
        auto picture = render_pdf_page_to_image(*page, args[0]);
        if (!picture) return 1;
        const std::string head =
            "P6\n" + std::to_string(picture->width) + " " + std::to_string(picture->height) + "\n255\n";
        std::vector<std::uint8_t> ppm(head.size() + std::size_t(picture->width) * picture->height * 3);
        std::copy(head.begin(), head.end(), ppm.begin());
        std::uint8_t* out = ppm.data() + head.size();
        for (std::uint32_t y = 0; y < picture->height; ++y) {
            const std::uint8_t* row = picture->row(y);
            for (std::uint32_t x = 0; x < picture->width; ++x, out += 3, row += 4) {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "page-%02d.ppm", i + 1);
        bench::write_file(fs::path(args[1]) / name, ppm);
    }
    return 0;
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path work = context.dir / "work", pdf = work / "book.pdf";
    const auto before = [dir = context.dir, work, pdf] {
        bench::fresh_folder(work);
        fs::copy_file(dir / "book.pdf", pdf);
    };
    const std::string page = (work / "page").string();
    return {
        {"50_pages_png_150dpi",
         {context.self, "--png", pdf.string()},
         {{"pdftoppm -png", {"pdftoppm", "-png", "-r", "150", pdf.string(), page}},
          // Our zlib level: its PPM pages through vips, as many at a time as there are CPUs.
          {"pdftoppm+vips z1",
           {"sh", "-c",
            "pdftoppm -r 150 \"$0\" \"$1\" && ls \"$1\"-*.ppm | xargs -P\"$(nproc)\" -I{} vips copy {} "
            "{}.png[compression=1]",
            pdf.string(), page}}},
         before},
        {"50_pages_render_ppm",
         {context.self, "--render", pdf.string(), work.string()},
         {{"pdftoppm ppm", {"pdftoppm", "-r", "150", pdf.string(), page}}},
         before},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(
        argc, argv,
        {.title = "PDF pages at 150 dpi, ours against pdftoppm",
         .column = "pages",
         .prefix = "corvalind-pdf-bench",
         .prepare = prepare,
         .children = {{"--png", png_child}, {"--render", render_child}},
         .settings =
             {
                 "input: 50 pages of Helvetica text, US Letter, rendered at 150 dpi (1275x1650)",
                 "PNG: ours RGBA, zlib level 1, adaptive filters; pdftoppm -png RGB at zlib's highest levels (its "
                 "streams say 7-9; it has no option for them); pdftoppm+vips z1: its PPM pages to PNG at level 1",
                 "render: ours renders RGBA and writes RGB PPM; pdftoppm writes PPM",
                 "ours loads the PDF engine module inside the timed child",
             },
         .cases = cases});
}
