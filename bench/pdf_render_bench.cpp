// A 50-page text PDF rendered to PNG pages at 150 dpi: ours (PDF -> PNG
// conversion, in this process) against `pdftoppm -png -r 150` in the same run.
//
//   build/bench/pdf_render_bench
// then compare the two wall times (the ratio is printed at the end).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>

#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "tests/unit/pdf_tools/pdf_fixtures.hpp"

extern char** environ;

namespace corvalind {
namespace {

namespace fs = std::filesystem;

fs::path g_dir;
std::map<std::string, double> g_best;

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

void record(benchmark::State& state, const std::string& key, double seconds) {
    state.SetIterationTime(seconds);
    auto [it, fresh] = g_best.emplace(key, seconds);
    if (!fresh) it->second = std::min(it->second, seconds);
}

void fresh_output(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

void BM_ours(benchmark::State& state) {
    const fs::path work = g_dir / "ours";
    for (auto _ : state) {
        fresh_output(work);
        fs::copy_file(g_dir / "book.pdf", work / "book.pdf");
        const auto start = std::chrono::steady_clock::now();
        auto outputs = convert_pdf_document(work / "book.pdf", "PNG", nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outputs || outputs->size() != 50) {
            state.SkipWithError(outputs ? "wrong page count" : outputs.error().c_str());
            return;
        }
        record(state, "ours", seconds);
    }
}

void BM_pdftoppm(benchmark::State& state) {
    const fs::path work = g_dir / "peer";
    const std::string input = (g_dir / "book.pdf").string(), prefix = (work / "page").string();
    for (auto _ : state) {
        fresh_output(work);
        std::vector<std::string> args = {"pdftoppm", "-png", "-r", "150", input, prefix};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 1;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("pdftoppm failed");
            return;
        }
        record(state, "pdftoppm", seconds);
    }
}

BENCHMARK(BM_ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_pdftoppm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvalind

int main(int argc, char** argv) {
    using namespace corvalind;
    testing::use_built_pdf_engine();
    if (!pdfium_load_state().ready) {
        std::fprintf(stderr, "PDF engine not loaded: %s\n", pdfium_load_state().failure.c_str());
        return 1;
    }
    g_dir = fs::temp_directory_path() / ("corvalind-pdf-bench-" + std::to_string(getpid()));
    fs::create_directories(g_dir);
    testing::write_fixture_pdf(g_dir / "book.pdf", text_pages(50));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_best.count("ours") && g_best.count("pdftoppm"))
        std::printf("\nbest of 3: ours %.3f s, pdftoppm %.3f s, ratio ours/pdftoppm %.2f\n", g_best["ours"],
                    g_best["pdftoppm"], g_best["ours"] / g_best["pdftoppm"]);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
