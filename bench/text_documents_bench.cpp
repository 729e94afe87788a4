// A 50 MB text file as PDF and as DOCX, timed, with the converter's peak
// memory, against `enscript | ps2pdf` and `pandoc` when they are installed.
// Each conversion runs in a forked child, so its peak resident size is its
// own (the counter "peak_MB"; "peak_x_input" relates it to the input).
//
//   build/bench/text_documents_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Runs `work` in a child; answers its peak resident size in MiB, or -1 when it failed.
template <class Work>
double run_in_child(Work work) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, double peak_mb) {
    if (peak_mb < 0) state.SkipWithError("conversion failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kInputBytes));
    state.counters["peak_MB"] = peak_mb;
    state.counters["peak_x_input"] = peak_mb / (double(kInputBytes) / (1 << 20));
}

void BM_OursTxtToPdf(benchmark::State& state) {
    const Workspace& w = workspace();
    double peak = 0;
    for (auto _ : state) {
        peak = run_in_child([&] { return bool(convert_text_to_pdf(w.input, w.root, TextPdfFont::Proportional)); });
        state.PauseTiming();
        w.clear_outputs();
        state.ResumeTiming();
    }
    report(state, peak);
}

void BM_OursTxtToDocx(benchmark::State& state) {
    const Workspace& w = workspace();
    double peak = 0;
    for (auto _ : state) {
        peak = run_in_child([&] { return bool(convert_text_to_docx(w.input)); });
        state.PauseTiming();
        w.clear_outputs();
        state.ResumeTiming();
    }
    report(state, peak);
}

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

void run_peer(benchmark::State& state, const std::string& command) {
    const Workspace& w = workspace();
    double peak = 0;
    for (auto _ : state) {
        peak = run_in_child([&] { return std::system(("cd '" + w.root.string() + "' && " + command).c_str()) == 0; });
        state.PauseTiming();
        w.clear_outputs();
        state.ResumeTiming();
    }
    report(state, peak);
}

void BM_EnscriptPs2pdf(benchmark::State& state) {
    run_peer(state, "enscript -q -B -p - book.txt | ps2pdf - book.pdf");
}
void BM_PandocTxtToDocx(benchmark::State& state) { run_peer(state, "pandoc -f markdown -t docx book.txt -o book.docx"); }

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
    return 0;
}
