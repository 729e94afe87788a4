// A 50-page text PDF to pages at 150 dpi, ours against pdftoppm in the same
// run: to PNG and to JPG (our conversion) against `pdftoppm -png` and
// `-jpeg`, and the render alone, written as PPM, against `pdftoppm -r 150`;
// each once on the whole machine and once with both sides on CPUs 0 and 1.
// Ours runs in a child process that loads the PDF engine module itself, so
// the load, like the process start, is timed on both sides. The machine's
// load average is printed before and after the rounds.
//
// Run by hand: build/bench/pdf_render_bench [--rounds N] [--only jpg] [--busy]  (needs poppler-utils)
// --busy runs one busy loop per CPU through the rounds, so that both sides
// meet a machine whose every core is taken.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "pdf_tools/pdf_page_render.hpp"
#include "peer_runs.hpp"
#include "tests/unit/pdf_tools/pdf_fixtures.hpp"

namespace fs = std::filesystem;
using namespace corvalind;
using bench::Command;

namespace {

constexpr int k_pages = 50;

// From "--only TEXT": the cases whose name holds it; all when empty.
std::string g_only;
bool g_busy = false;  // "--busy"

// One spinning child per CPU, for the rounds.
class BusyLoops {
public:
    BusyLoops() {
        const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cpus; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned spin = 0;
                for (;;) spin = spin + 1u;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops() {
        for (const pid_t pid : m_pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids) ::waitpid(pid, nullptr, 0);
    }
    std::size_t count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};
std::unique_ptr<BusyLoops> g_loops;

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

// `--convert TARGET PDF`: the conversion as the job runs it, pages into a folder beside the PDF.
int convert_child(const std::vector<std::string>& args) {
    testing::use_built_pdf_engine();
    if (args.size() != 2) return 2;
    auto outputs = convert_pdf_document(args[1], args[0], nullptr);
    return outputs && outputs->size() == std::size_t(k_pages) ? 0 : 1;
}

// `--render PDF FOLDER`: every page drawn as the conversion draws a page it
// encodes from the view's own bitmap, written as binary PPM like pdftoppm's.
int render_child(const std::vector<std::string>& args) {
    testing::use_built_pdf_engine();
    if (args.size() != 2 || !require_pdfium()) return 1;
    auto doc = open_pdf_with_pdfium(args[0]);
    if (!doc) return 1;
    // One view for every page, as one worker of the conversion keeps it.
    auto view = open_pdf_render_view(*doc);
    if (!view) return 1;
    for (int i = 0; i < pdf_page_count(*doc); ++i) {
        auto page = load_pdf_page(*doc, i);
        if (!page) return 1;
        auto size = pdf_page_rendered_size(*page, args[0]);
        if (!size) return 1;
        auto rows = render_pdf_view_page_rows(*view, i, size->width, size->height);
        if (!rows) return 1;
        const std::string head = "P6\n" + std::to_string(rows->width) + " " + std::to_string(rows->height) + "\n255\n";
        char name[32];
        std::snprintf(name, sizeof name, "page-%02d.ppm", i + 1);
        std::FILE* out = std::fopen((fs::path(args[1]) / name).c_str(), "wb");
        if (!out) return 1;
        // Row by row through stdio's buffer, as pdftoppm writes its PPM.
        const std::size_t row_bytes = std::size_t(rows->width) * 3;
        bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size();
        for (std::uint32_t y = 0; written && y < rows->height; ++y)
            written = std::fwrite(rows->row(y), 1, row_bytes, out) == row_bytes;
        if (std::fclose(out) != 0 || !written) return 1;
    }
    return 0;
}

void print_load_average(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) std::printf("  load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    std::fflush(stdout);
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path work = context.dir / "work", pdf = work / "book.pdf";
    const auto before = [dir = context.dir, work, pdf] {
        bench::fresh_folder(work);
        fs::copy_file(dir / "book.pdf", pdf);
    };
    const std::string page = (work / "page").string();
    const auto pdftoppm = [&](std::initializer_list<std::string> format) {
        Command c = {"pdftoppm"};
        c.insert(c.end(), format);
        c.insert(c.end(), {"-r", "150", pdf.string(), page});
        return c;
    };
    const Command ours_png = {context.self, "--convert", "PNG", pdf.string()};
    const Command ours_jpg = {context.self, "--convert", "JPG", pdf.string()};
    const Command ours_render = {context.self, "--render", pdf.string(), work.string()};
    const auto two = [](Command c) {
        return bench::on_cpus("0,1", std::move(c));
    };
    std::vector<bench::PeerCase> all = {
        {"50_pages_render_ppm", ours_render, {{"pdftoppm ppm", pdftoppm({})}}, before},
        {"50_pages_png_150dpi",
         ours_png,
         {{"pdftoppm -png", pdftoppm({"-png"})},
          // Our zlib level: its PPM pages through vips, as many at a time as there are CPUs.
          {"pdftoppm+vips z1",
           {"sh", "-c",
            "pdftoppm -r 150 \"$0\" \"$1\" && ls \"$1\"-*.ppm | xargs -P\"$(nproc)\" -I{} vips copy {} "
            "{}.png[compression=1]",
            pdf.string(), page}}},
         before},
        {"50_pages_jpg_150dpi",
         ours_jpg,
         {{"pdftoppm -jpeg", pdftoppm({"-jpeg"})},
          {"pdftoppm -jpeg q90", pdftoppm({"-jpeg", "-jpegopt", "quality=90"})}},
         before},
        {"render_ppm_2_cpus", two(ours_render), {{"pdftoppm ppm", two(pdftoppm({}))}}, before},
        {"png_2_cpus", two(ours_png), {{"pdftoppm -png", two(pdftoppm({"-png"}))}}, before},
        {"jpg_2_cpus", two(ours_jpg), {{"pdftoppm -jpeg", two(pdftoppm({"-jpeg"}))}}, before},
    };
    // "--only jpg" keeps the cases whose name holds "jpg": the PNG peers take minutes.
    if (!g_only.empty())
        std::erase_if(all, [](const bench::PeerCase& c) { return c.name.find(g_only) == std::string::npos; });
    if (g_busy) {
        g_loops = std::make_unique<BusyLoops>();
        std::printf("  busy: %zu spinning processes, one per CPU, through the rounds\n", g_loops->count());
    }
    print_load_average("before the rounds");
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--only" && i + 1 < argc) g_only = argv[i + 1];
        if (std::string(argv[i]) == "--busy") g_busy = true;
    }
    return bench::run_bench(
        argc, argv,
        {.title = "PDF pages at 150 dpi, ours against pdftoppm",
         .column = "pages",
         .prefix = "corvalind-pdf-bench",
         .prepare = prepare,
         .children = {{"--convert", convert_child}, {"--render", render_child}},
         .settings =
             {
                 "input: 50 pages of Helvetica text, US Letter, rendered at 150 dpi (1275x1650)",
                 "PNG: ours RGB, zlib level 1, adaptive filters; pdftoppm -png RGB at zlib's highest levels (its "
                 "streams say 7-9; it has no option for them); pdftoppm+vips z1: its PPM pages to PNG at level 1",
                 "conversions: ours renders and encodes on one renderer per usable CPU (4 at most), two workers each, "
                 "so that a page's flush overlaps the next drawing; pdftoppm on one",
                 "render: ours draws page after page on one view, as a conversion worker does, and writes its bitmap's "
                 "rows as "
                 "PPM; pdftoppm writes PPM",
                 "JPG: ours quality 90; pdftoppm -jpeg at its default 75, and at 90 through -jpegopt",
                 "ours loads the PDF engine module inside the timed child, which links only the libraries its work "
                 "uses",
                 "*_2_cpus: both sides under taskset -c 0,1",
             },
         .cases = cases,
         .after = [](const bench::BenchContext&, const std::vector<bench::PeerCase>&,
                     const std::vector<bench::CaseRuns>&) {
             print_load_average("after the rounds");
             g_loops.reset();
         }});
}
