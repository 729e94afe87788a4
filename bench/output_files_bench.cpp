// Claiming and writing 10,000 small outputs into one folder, against `cp`
// copying the same files in the same run: once as one `cp` process per file
// (a plain shell loop) and once as a single `cp` for all of them. Every side
// runs as a child process; ours makes the contents in memory first, as a
// converter has them.
//
// Run by hand: build/bench/output_files_bench [--rounds N]  (one round unless
// asked: the per-file loop alone starts 10,000 processes)

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_files.hpp"
#include "bench_support.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

constexpr int k_files = 10'000;
constexpr std::size_t k_file_size = 2048;

std::string stem_of(int i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "output %05d", i);
    return stem;
}

std::string content_of(int i) {
    std::string content(k_file_size, char('a' + i % 26));
    content.replace(0, 5, std::to_string(100000 + i).substr(1));
    return content;
}

int prepare(const fs::path& dir) {
    fs::create_directories(dir / "sources");
    for (int i = 0; i < k_files; ++i)
        std::ofstream(dir / "sources" / (stem_of(i) + ".bin"), std::ios::binary) << content_of(i);
    return 0;
}

// `--write FOLDER`: every output claimed and written under its free name.
int write_child(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    std::vector<std::string> contents;
    for (int i = 0; i < k_files; ++i) contents.push_back(content_of(i));
    for (int i = 0; i < k_files; ++i)
        if (!write_output_file(args[0], stem_of(i), "bin", std::string_view(contents[std::size_t(i)]))) return 1;
    return 0;
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const std::string sources = (context.dir / "sources").string(), into = (context.dir / "into").string();
    return {{"10000_outputs",
             {context.self, "--write", into},
             {{"cp per file", {"sh", "-c", "for f in \"$0\"/*; do cp \"$f\" \"$1\" || exit 1; done", sources, into}},
              {"one cp", {"sh", "-c", "cp -t \"$1\" \"$0\"/*", sources, into}}},
             [into] {
                 bench::fresh_folder(into);
             }}};
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(argc, argv,
                            {.title = "Output files, ours against cp",
                             .column = "outputs",
                             .prefix = "corvalind-output-bench",
                             .rounds = 1,
                             .prepare = prepare,
                             .children = {{"--write", write_child}},
                             .settings =
                                 {
                                     "10,000 files of 2 KiB into one folder",
                                     "cp per file: a shell loop of cp processes; one cp: cp -t with every file",
                                 },
                             .cases = cases});
}
