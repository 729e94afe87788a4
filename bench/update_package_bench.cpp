// Verifying and unpacking a signed update package of about 300 MB against
// `minisign -V` plus `tar -xzf` of the same package in the same run. Ours
// hashes the file as it would arrive, checks both signatures, unpacks and
// flushes the files; tar does not flush, so "peer+sync" adds one flush of
// the file system after it, the same work.
//
//   build/bench/update_package_bench
// then compare "ours" with "peer" and "peer+sync".

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "bench_support.hpp"
#include "lib/update/minisign_verify.hpp"
#include "lib/update/package_unpack.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path root;
    fs::path package;
    fs::path public_key;
    std::string public_key_base64;
    std::string signature_base64;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64_of(const std::string& text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// 40 files of 10 MiB, three quarters noise and one quarter text, so the
// package comes to about 300 MB, like a program tree of binaries.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture made;
        std::string tmpl = (fs::temp_directory_path() / "corvalind-update-bench-XXXXXX").string();
        made.root = ::mkdtemp(tmpl.data());
        const fs::path tree = made.root / "tree";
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
        made.package = made.root / "package.tar.gz";
        made.public_key = made.root / "key.pub";
        const std::string key = (made.root / "key.sec").string();
        const std::string commands =
            "tar -czf '" + made.package.string() + "' -C '" + tree.string() + "' . && minisign -G -W -f -p '" +
            made.public_key.string() + "' -s '" + key + "' >/dev/null && minisign -S -s '" + key + "' -m '" +
            made.package.string() + "' >/dev/null";
        if (std::system(commands.c_str()) != 0) std::abort();
        fs::remove_all(tree);
        made.public_key_base64 = base64_of(read_file(made.public_key));
        made.signature_base64 = base64_of(read_file(made.package.string() + ".minisig"));
        return made;
    }();
    return f;
}

fs::path fresh_folder(const char* name) {
    const fs::path folder = fixture().root / name;
    fs::remove_all(folder);
    fs::create_directory(folder);
    return folder;
}

void ours(benchmark::State& state) {
    const Fixture& f = fixture();
    state.counters["package_MB"] = double(fs::file_size(f.package)) / 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fresh_folder("ours");
        state.ResumeTiming();
        auto key = parse_minisign_public_key(f.public_key_base64);
        auto signature = parse_minisign_signature(f.signature_base64);
        PrehashState hash;
        const int fd = ::open(f.package.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<std::uint8_t> piece(1u << 20);
        ssize_t got;
        while ((got = ::read(fd, piece.data(), piece.size())) > 0) hash.update(std::span(piece.data(), std::size_t(got)));
        ::close(fd);
        if (!key || !signature || !verify_minisign(*key, *signature, hash.finish()).ok() ||
            !unpack_update_package(f.package, folder).ok())
            state.SkipWithError("verify or unpack failed");
    }
}

void peer(benchmark::State& state, bool flush) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = fresh_folder("peer");
        state.ResumeTiming();
        bool ok = bench::run_process({"minisign", "-V", "-p", f.public_key.string(), "-m", f.package.string()}).ok &&
                  bench::run_process({"tar", "-xzf", f.package.string(), "-C", folder.string()}).ok;
        if (flush) ok = ok && bench::run_process({"sync", "-f", folder.string()}).ok;
        if (!ok) state.SkipWithError("peer failed");
    }
}

BENCHMARK(ours)->Name("ours")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(peer, plain, false)->Name("peer")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(peer, sync, true)->Name("peer+sync")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace corvalind

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(corvalind::fixture().root);
    return 0;
}
