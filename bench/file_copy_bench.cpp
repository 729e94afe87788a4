// "Copy to" of a 1 GiB tree against cp -r in the same run: 2,000 small files
// in 40 folders and nine of 100 MiB. Ours flushes the new tree once before
// it reports success; cp does not flush, so "cp+sync" adds one flush of the
// file system after it, the same work. The tree is generated under the
// temporary folder and removed at the end; a copy is removed and the disk
// flushed (untimed) before every run.
//
//   build/bench/file_copy_bench
// then compare the "ours" line with the "cp" and "cp+sync" lines.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "lib/actions/file_transfer.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

constexpr int k_small_files = 2000;
constexpr int k_folders = 40;
constexpr int k_large_files = 9;
constexpr std::size_t k_large_size = std::size_t(100) << 20;

struct Workspace {
    fs::path root;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "corvalind-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        make_tree(root / "tree");
        fs::create_directory(root / "into");
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static void write_file(const fs::path& path, const std::vector<char>& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static void make_tree(const fs::path& tree) {
        std::mt19937_64 random(3);
        for (int f = 0; f < k_folders; ++f) fs::create_directories(tree / "docs" / std::to_string(f));
        for (int i = 0; i < k_small_files; ++i) {
            std::vector<char> bytes(1024 + random() % (63 * 1024));
            for (char& b : bytes) b = char('a' + random() % 26);
            write_file(tree / "docs" / std::to_string(i % k_folders) / ("note" + std::to_string(i) + ".txt"), bytes);
        }
        fs::create_directories(tree / "media");
        std::vector<char> large(k_large_size);
        for (int i = 0; i < k_large_files; ++i) {
            for (std::size_t k = 0; k + 8 <= large.size(); k += 8) {
                const std::uint64_t v = random();
                std::memcpy(large.data() + k, &v, 8);
            }
            write_file(tree / "media" / ("clip" + std::to_string(i) + ".bin"), large);
        }
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

enum class Tool { Ours, Cp, CpSync };

void copy_tree(benchmark::State& state, Tool tool) {
    const fs::path tree = workspace().root / "tree";
    const fs::path into = workspace().root / "into";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(into);
        fs::create_directory(into);
        ::sync();
        state.ResumeTiming();
        if (tool == Tool::Ours) {
            if (Status copied = transfer_item(tree, into, TransferKind::Copy); !copied)
                state.SkipWithError(copied.error().c_str());
        } else {
            if (!bench::run_process({"cp", "-r", tree.string(), into.string()}).ok) state.SkipWithError("cp failed");
            if (tool == Tool::CpSync) {
                const int fd = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
                ::syncfs(fd);
                ::close(fd);
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(k_large_files * k_large_size + k_small_files * 33 * 1024));
}

}  // namespace
}  // namespace corvalind

int main(int argc, char** argv) {
    using namespace corvalind;
    benchmark::Initialize(&argc, argv);
    const std::pair<const char*, Tool> tools[] = {{"ours", Tool::Ours}, {"cp", Tool::Cp}, {"cp+sync", Tool::CpSync}};
    for (const auto& [label, tool] : tools)
        benchmark::RegisterBenchmark((std::string("tree_1GiB/") + label).c_str(),
                                     [tool = tool](benchmark::State& s) { copy_tree(s, tool); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
