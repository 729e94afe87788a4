// Verifying and unpacking a signed update package of about 300 MB against
// `minisign -V` plus `tar -xzf` of the same package in the same run. Ours
// hashes the file as it would arrive, checks both signatures, unpacks and
// flushes the files; tar does not flush, so "peer+sync" adds one flush of
// the file system after it, the same work. Both sides run as child
// processes, the peer's two programs one after the other in a shell.
//
// Run by hand: build/bench/update_package_bench [--rounds N]  (needs minisign)

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "bench_support.hpp"
#include "lib/update/minisign_verify.hpp"
#include "lib/update/package_unpack.hpp"
#include "peer_runs.hpp"

namespace fs = std::filesystem;
using namespace corvalind;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64_of(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// 40 files of 10 MiB, three quarters noise and one quarter text, so the
// package comes to about 300 MB, like a program tree of binaries; then the
// package, a key pair and its signature.
int prepare(const fs::path& dir) {
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "resources");
    std::mt19937_64 random(7);
    const std::string text_block = [] {
        std::string t;
        while (t.size() < (256u << 10)) t += "corvalind resource line with some repeated words, ";
        return t.substr(0, 256u << 10);
    }();
    std::vector<std::uint64_t> noise((768u << 10) / 8);
    for (int i = 0; i < 40; ++i) {
        std::ofstream out(tree / "resources" / ("part-" + std::to_string(i)), std::ios::binary);
        for (int block = 0; block < 10; ++block) {
            for (auto& word : noise) word = random();
            out.write(reinterpret_cast<const char*>(noise.data()), std::streamsize(noise.size() * 8));
            out << text_block;
        }
    }
    const std::string package = (dir / "package.tar.gz").string(), key = (dir / "key.sec").string();
    const std::string commands = "tar -czf '" + package + "' -C '" + tree.string() + "' . && minisign -G -W -f -p '" +
                                 (dir / "key.pub").string() + "' -s '" + key + "' >/dev/null && minisign -S -s '" +
                                 key + "' -m '" + package + "' >/dev/null";
    const int code = std::system(commands.c_str());
    fs::remove_all(tree);
    return code == 0 ? 0 : 1;
}

// `--update PACKAGE KEY SIGNATURE FOLDER`: the hash as the package arrives,
// both signatures checked, then the unpack into the folder.
int update_child(const std::vector<std::string>& args) {
    if (args.size() != 4) return 2;
    auto key = parse_minisign_public_key(base64_of(read_file(args[1])));
    auto signature = parse_minisign_signature(base64_of(read_file(args[2])));
    PrehashState hash;
    const int fd = ::open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    std::vector<std::uint8_t> piece(1u << 20);
    ssize_t got;
    while ((got = ::read(fd, piece.data(), piece.size())) > 0) hash.update(std::span(piece.data(), std::size_t(got)));
    ::close(fd);
    return key && signature && verify_minisign(*key, *signature, hash.finish()).ok() &&
                   unpack_update_package(args[0], args[3]).ok()
               ? 0
               : 1;
}

std::vector<bench::PeerCase> cases(const bench::BenchContext& context) {
    const fs::path& dir = context.dir;
    const std::string package = (dir / "package.tar.gz").string(), key = (dir / "key.pub").string();
    const std::string into = (dir / "into").string();
    const std::string peer = "minisign -V -p \"$1\" -m \"$0\" && tar -xzf \"$0\" -C \"$2\"";
    return {{"package_300MB",
             {context.self, "--update", package, key, package + ".minisig", into},
             {{"peer", {"sh", "-c", peer, package, key, into}},
              {"peer+sync", {"sh", "-c", peer + " && sync -f \"$2\"", package, key, into}}},
             [into] {
                 bench::fresh_folder(into);
             }}};
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_bench(argc, argv,
                            {.title = "Update package, ours against minisign -V and tar -xzf",
                             .column = "package",
                             .prefix = "corvalind-update-bench",
                             .prepare = prepare,
                             .children = {{"--update", update_child}},
                             .settings =
                                 {
                                     "package: tar.gz of 40 files of 10 MiB (three quarters noise), ~300 MB",
                                     "ours flushes the unpacked files; peer+sync flushes the file system after tar",
                                 },
                             .cases = cases});
}
