// "Copy to" of a 1 GiB tree against cp -r in the same run: 2,000 small files
// in 40 folders and nine of 100 MiB. Ours flushes the new tree once before
// it reports success; cp does not flush, so "cp+sync" adds one flush of the
// file system after it, the same work. Both sides run as child processes;
// before every run the last copy is removed and the disk flushed (untimed).
//
// Run by hand: build/bench/file_copy_bench [--rounds N]

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "lib/actions/file_transfer.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

constexpr int k_small_files = 2000;
constexpr int k_folders = 40;
constexpr int k_large_files = 9;
constexpr std::size_t k_large_size = std::size_t(100) << 20;

void write_chars(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void make_tree(const fs::path& tree) {
    std::mt19937_64 random(3);
    for (int f = 0; f < k_folders; ++f) fs::create_directories(tree / "docs" / std::to_string(f));
    for (int i = 0; i < k_small_files; ++i) {
        std::vector<char> bytes(1024 + random() % (63 * 1024));
        for (char& b : bytes) b = char('a' + random() % 26);
        write_chars(tree / "docs" / std::to_string(i % k_folders) / ("note" + std::to_string(i) + ".txt"), bytes);
    }
    fs::create_directories(tree / "media");
    std::vector<char> large(k_large_size);
    for (int i = 0; i < k_large_files; ++i) {
        for (std::size_t k = 0; k + 8 <= large.size(); k += 8) {
            const std::uint64_t v = random();
            std::memcpy(large.data() + k, &v, 8);
        }
        write_chars(tree / "media" / ("clip" + std::to_string(i) + ".bin"), large);
    }
}

int prepare(const fs::path& dir) {
    make_tree(dir / "tree");
    return 0;
}

// `--copy TREE FOLDER`: "Copy to" of the tree into the folder.
int copy_child(const std::vector<std::string>& args) {
    return args.size() == 2 && transfer_item(args[0], args[1], TransferKind::Copy) ? 0 : 1;
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const std::string tree = (context.dir / "tree").string(), into = (context.dir / "into").string();
    const auto before = [into] {
        bench::fresh_folder(into);
        ::sync();
    };
    return {{"tree_1GiB",
             {context.self, "--copy", tree, into},
             {{"cp", {"cp", "-r", tree, into}},
              {"cp+sync", {"sh", "-c", "cp -r \"$0\" \"$1\" && sync -f \"$1\"", tree, into}}},
             before}};
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(argc, argv,
                            {.title = "Copy to, ours against cp -r",
                             .column = "tree",
                             .prefix = "corvalind-copy-bench",
                             .prepare = prepare,
                             .children = {{"--copy", copy_child}},
                             .settings =
                                 {
                                     "tree: 2,000 files of 1-64 KiB in 40 folders and 9 of 100 MiB",
                                     "ours flushes the copy once; cp+sync flushes the file system after cp",
                                 },
                             .cases = cases});
}
