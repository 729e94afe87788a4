// Extraction against bsdtar -xf on the same archives in the same run:
// 10,000 small files, and four large ones of 64 MiB, as TAR, TAR.GZ and ZIP.
// Ours flushes every file before it is published; bsdtar does not flush, so
// "bsdtar+sync" adds one flush of the file system after it, the same work.
//
//   build/bench/archive_extract_bench
// then compare each "ours" line with the "bsdtar" lines of the same archive.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/extraction.hpp"
#include "archive/packing.hpp"

extern char** environ;

namespace corvalind {
namespace {

namespace fs = std::filesystem;

struct Workspace {
    fs::path root;
    Workspace() {
        std::string tmpl = (fs::temp_directory_path() / "corvalind-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

std::vector<ArchiveEntry> many_small_files() {
    std::vector<ArchiveEntry> entries;
    std::mt19937 random(7);
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
    for (int i = 0; i < 10000; ++i) {
        ArchiveEntry entry{"docs/" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt", {}};
        const std::size_t size = 500 + random() % 3500;
        for (std::size_t k = 0; k < size; ++k) entry.data.push_back(std::uint8_t(words[(k * 7 + i) % words.size()]));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ArchiveEntry> few_large_files() {
    std::vector<ArchiveEntry> entries;
    std::mt19937_64 random(11);
    for (int i = 0; i < 4; ++i) {
        ArchiveEntry entry{"media/clip" + std::to_string(i) + ".bin", std::vector<std::uint8_t>(64u << 20)};
        // Media-like: mostly incompressible, with some runs.
        for (std::size_t k = 0; k < entry.data.size(); k += 8) {
            const std::uint64_t v = (k / 8) % 16 == 0 ? 0 : random();
            std::memcpy(entry.data.data() + k, &v, 8);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The archive of the given set and kind, built once.
const fs::path& archive_of(const std::string& set, const std::string& kind) {
    static std::map<std::string, fs::path> built;
    const std::string key = set + "." + kind;
    auto found = built.find(key);
    if (found != built.end()) return found->second;
    const auto entries = set == "small" ? many_small_files() : few_large_files();
    Result<fs::path> path = kind == "zip"   ? pack_entries_into_zip(workspace().root, set, entries)
                            : kind == "tar" ? pack_entries_into_tar(workspace().root, set, entries)
                                            : pack_entries_into_tar_gz(workspace().root, set, entries);
    if (!path) {
        std::fprintf(stderr, "cannot build %s: %s\n", key.c_str(), path.error().c_str());
        std::exit(1);
    }
    return built.emplace(key, *path).first->second;
}

void run_bsdtar(const fs::path& archive, const fs::path& into) {
    const std::string a = archive.string(), d = into.string();
    const char* argv[] = {"bsdtar", "-xf", a.c_str(), "-C", d.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

enum class Tool { Ours, Bsdtar, BsdtarSync };

void extract(benchmark::State& state, const std::string& set, const std::string& kind, Tool tool) {
    const fs::path& archive = archive_of(set, kind);
    const fs::path out = workspace().root / "out";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directory(out);
        const fs::path copy = out / archive.filename();
        fs::copy_file(archive, copy);
        ::sync();
        state.ResumeTiming();
        if (tool == Tool::Ours) {
            auto folder = extract_archive_into_folder(copy);
            if (!folder) state.SkipWithError(folder.error().c_str());
        } else {
            run_bsdtar(copy, out);
            if (tool == Tool::BsdtarSync) {
                const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
                ::syncfs(fd);
                ::close(fd);
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(archive)));
    fs::remove_all(out);
}

void register_all() {
    for (const char* set : {"small", "large"})
        for (const char* kind : {"tar", "tar.gz", "zip"})
            for (Tool tool : {Tool::Ours, Tool::Bsdtar, Tool::BsdtarSync}) {
                const char* label = tool == Tool::Ours ? "ours" : tool == Tool::Bsdtar ? "bsdtar" : "bsdtar+sync";
                const std::string name = std::string(set) + "/" + kind + "/" + label;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { extract(s, set, kind, tool); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(set == std::string("small") ? 5 : 3);
            }
}

}  // namespace
}  // namespace corvalind

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    corvalind::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
