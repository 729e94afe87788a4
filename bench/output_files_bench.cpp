// Claiming and writing 10,000 small outputs into one folder, against `cp`
// copying the same files in the same run: once as one `cp` process per file
// (a plain shell loop) and once as a single `cp` for all of them.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/output_files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int k_files = 10'000;
constexpr std::size_t k_file_size = 2048;

struct Fixture {
    fs::path root;
    std::vector<std::string> stems;
    std::vector<std::string> contents;
    std::vector<fs::path> sources;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvalind-bench-XXXXXX";
        made.root = ::mkdtemp(tmpl.data());
        fs::create_directory(made.root / "sources");
        for (int i = 0; i < k_files; ++i) {
            char stem[32];
            std::snprintf(stem, sizeof stem, "output %05d", i);
            std::string content(k_file_size, char('a' + i % 26));
            content.replace(0, 5, std::to_string(100000 + i).substr(1));
            fs::path source = made.root / "sources" / (std::string(stem) + ".bin");
            std::ofstream(source, std::ios::binary) << content;
            made.stems.emplace_back(stem);
            made.contents.push_back(std::move(content));
            made.sources.push_back(std::move(source));
        }
        return made;
    }();
    return f;
}

fs::path fresh_folder(const std::string& name) {
    fs::path folder = fixture().root / name;
    fs::remove_all(folder);
    fs::create_directory(folder);
    return folder;
}

bool run_command(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double g_rate_ours = 0, g_rate_cp_loop = 0, g_rate_cp_once = 0;

void report(benchmark::State& state, double seconds, double& rate) {
    rate = k_files / seconds;
    state.counters["files_per_s"] = rate;
}

void BM_write_output_file(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fresh_folder("ours");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_files; ++i) {
            auto written = corvalind::write_output_file(folder, f.stems[i], "bin", std::string_view(f.contents[i]));
            if (!written) {
                state.SkipWithError(written.error().c_str());
                return;
            }
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), g_rate_ours);
    }
}

void BM_cp_loop(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fresh_folder("cp-loop");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& source : f.sources) {
            if (!run_command({"cp", source.string(), folder.string()})) {
                state.SkipWithError("cp failed");
                return;
            }
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               g_rate_cp_loop);
    }
}

void BM_cp_once(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fresh_folder("cp-once");
        std::vector<std::string> args = {"cp", "-t", folder.string()};
        for (const auto& source : f.sources) args.push_back(source.string());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!run_command(args)) {
            state.SkipWithError("cp failed");
            return;
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               g_rate_cp_once);
    }
}

BENCHMARK(BM_write_output_file)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cp_loop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cp_once)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_rate_ours > 0 && g_rate_cp_loop > 0)
        std::printf("write_output_file / cp loop (one cp per file): %.2fx files per second\n",
                    g_rate_ours / g_rate_cp_loop);
    if (g_rate_ours > 0 && g_rate_cp_once > 0)
        std::printf("write_output_file / one cp for all files: %.2fx files per second\n",
                    g_rate_ours / g_rate_cp_once);
    std::error_code ignored;
    fs::remove_all(fixture().root, ignored);
    return 0;
}
