// A 50 MB text file as PDF and as DOCX, timed, with the converter's peak
// memory, against `enscript | ps2pdf` and `pandoc` when they are installed.
// Each conversion runs in a forked child, so its peak resident size is its
// own (the counter "peak_MB"; "peak_x_input" relates it to the input; for a
// peer's pipeline, that of its largest process). A closing table sets our
// figures beside the peers' with the ratios.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-rel -j2 --target text_documents_bench
//   build-rel/bench/text_documents_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text_formats/document_conversions.hpp"
#include "text_formats/docx_builder.hpp"
#include "text_formats/text_pdf.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInputBytes = 50u << 20;

struct Workspace {
    fs::path root;
    fs::path input;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "corvalind-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        input = root / "book.txt";
        // Prose-like lines of 20 to 160 characters, some accented words.
        static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "caf\xC3\xA9", "na\xC3\xAFve",
                                      "consectetur", "adipiscing", "elit", "sed", "do", "eiusmod", "tempor",
                                      "\xE2\x82\xAC" "12", "incididunt", "ut", "labore", "et", "dolore"};
        std::mt19937 random(11);
        std::string text;
        text.reserve(kInputBytes + 256);
        while (text.size() < kInputBytes) {
            const std::size_t length = 20 + random() % 140;
            std::size_t line = 0;
            while (line < length) {
                const char* w = words[random() % std::size(words)];
                text += w;
                text += ' ';
                line += std::strlen(w) + 1;
            }
            text.back() = '\n';
        }
        text.resize(kInputBytes);
        std::ofstream(input, std::ios::binary) << text;
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void clear_outputs() const {
        for (const auto& item : fs::directory_iterator(root))
            if (item.path() != input) fs::remove_all(item.path());
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

// The best wall time and the peak resident size of every run, by conversion,
// ours and the peer's side by side once all have run.
struct Figures {
    double seconds = 0;
    double peak_mb = 0;
};
std::map<std::string, std::map<std::string, Figures>>& figures() {
    static std::map<std::string, std::map<std::string, Figures>> by_conversion;
    return by_conversion;
}

// Runs `work` in a child; answers its peak resident size in MiB, or -1 when
// it failed, and the wall time it took.
template <class Work>
double run_in_child(Work work, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

double input_mb() { return double(kInputBytes) / (1 << 20); }

// `conversion` and `who` name the line of the closing summary.
template <class Work>
void measure(benchmark::State& state, const std::string& conversion, const std::string& who, Work work) {
    const Workspace& w = workspace();
    double peak = 0;
    double best = 1e30;
    for (auto _ : state) {
        double seconds = 0;
        peak = std::max(peak, run_in_child(work, seconds));
        best = std::min(best, seconds);
        state.PauseTiming();
        w.clear_outputs();
        state.ResumeTiming();
    }
    if (peak < 0) {
        state.SkipWithError("conversion failed");
        return;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kInputBytes));
    state.counters["peak_MB"] = peak;
    state.counters["peak_x_input"] = peak / input_mb();
    figures()[conversion][who] = {best, peak};
}

void print_summary() {
    std::printf("\n%-12s %-16s %9s %9s %9s %8s\n", "conversion", "by", "seconds", "MB/s", "peak MB", "x input");
    for (const auto& [conversion, runs] : figures()) {
        for (const auto& [who, f] : runs)
            std::printf("%-12s %-16s %9.2f %9.1f %9.1f %8.2f\n", conversion.c_str(), who.c_str(), f.seconds,
                        input_mb() / f.seconds, f.peak_mb, f.peak_mb / input_mb());
        const auto ours = runs.find("ours");
        if (ours == runs.end()) continue;
        for (const auto& [who, f] : runs)
            if (who != "ours")
                std::printf("%-12s ours is %.1fx as fast as %s, with %.2fx its peak memory\n", conversion.c_str(),
                            f.seconds / ours->second.seconds, who.c_str(), ours->second.peak_mb / f.peak_mb);
    }
}

void BM_OursTxtToPdf(benchmark::State& state) {
    const Workspace& w = workspace();
    measure(state, "txt_to_pdf", "ours",
            [&] { return bool(convert_text_to_pdf(w.input, w.root, TextPdfFont::Proportional)); });
}

void BM_OursTxtToDocx(benchmark::State& state) {
    const Workspace& w = workspace();
    measure(state, "txt_to_docx", "ours", [&] { return bool(convert_text_to_docx(w.input)); });
}

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

void run_peer(benchmark::State& state, const std::string& conversion, const std::string& who,
              const std::string& command) {
    const Workspace& w = workspace();
    measure(state, conversion, who,
            [&] { return std::system(("cd '" + w.root.string() + "' && " + command).c_str()) == 0; });
}

void BM_EnscriptPs2pdf(benchmark::State& state) {
    run_peer(state, "txt_to_pdf", "enscript|ps2pdf", "enscript -q -B -p - book.txt | ps2pdf - book.pdf");
}
void BM_PandocTxtToDocx(benchmark::State& state) {
    run_peer(state, "txt_to_docx", "pandoc", "pandoc -f markdown -t docx book.txt -o book.docx");
}

void register_benchmarks() {
    benchmark::RegisterBenchmark("ours/txt_to_pdf", BM_OursTxtToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("ours/txt_to_docx", BM_OursTxtToDocx)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (installed("enscript") && installed("ps2pdf"))
        benchmark::RegisterBenchmark("peer/enscript_ps2pdf", BM_EnscriptPs2pdf)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    if (installed("pandoc"))
        benchmark::RegisterBenchmark("peer/pandoc_docx", BM_PandocTxtToDocx)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
}

}  // namespace
}  // namespace corvalind

int main(int argc, char** argv) {
    corvalind::register_benchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    corvalind::print_summary();
    return 0;
}
