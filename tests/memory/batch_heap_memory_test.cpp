// What a picture batch's workers keep from file to file, and that the batch's end hands it back, in the plain
// build (the sanitizers' allocator has no arenas to watch).
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/batch_heap.hpp"
#include "convert/picture.hpp"
#include "lib/jobs/convert_job.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t k_mib = 1 << 20;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The calling thread runs on `cpus` CPUs of its own while it lives, so that a job it runs starts that many
// workers; nullopt when the machine has fewer.
class PinnedCpus {
public:
    explicit PinnedCpus(int cpus) {
        ::sched_getaffinity(0, sizeof m_before, &m_before);
        if (CPU_COUNT(&m_before) < cpus) return;
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        m_pinned = ::sched_setaffinity(0, sizeof pinned, &pinned) == 0;
    }
    ~PinnedCpus() {
        if (m_pinned) ::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_before{};
    bool m_pinned = false;
};

// Whether malloc maps a buffer of `bytes` of its own for it now.
bool malloc_maps(std::size_t bytes) {
    const std::size_t before = ::mallinfo2().hblks;
    void* volatile buffer = std::malloc(bytes);
    std::memset(buffer, 1, bytes);
    const bool mapped = ::mallinfo2().hblks > before;
    std::free(buffer);
    return mapped;
}

struct FileSeen {
    const std::uint8_t* picture = nullptr;
    bool encoder_buffer_mapped = false;
    std::thread::id worker;
};

// A picture batch of `files` (none of them read) whose every file decodes a 12-megapixel picture and fills
// encoder buffers as a WebP encode does; what each file saw.
std::vector<FileSeen> run_picture_batch(testing::TestApp& t, std::size_t files) {
    ConvertJobRequest request{t.app, {}, "WEBP", "image", 0};
    for (std::size_t i = 0; i < files; ++i) request.files.push_back(t.data.path() / ("photo-" + std::to_string(i)));
    std::mutex mutex;
    std::vector<FileSeen> seen;
    run_convert_job(std::move(request), [&](const fs::path&) -> Result<std::vector<fs::path>> {
        Picture picture = make_picture_unfilled(4000, 3000, PixelLayout::Rgb8);
        std::memset(picture.samples.data(), 7, picture.samples.size());
        FileSeen file{picture.samples.data(), malloc_maps(18 * k_mib), std::this_thread::get_id()};
        std::lock_guard lock(mutex);
        seen.push_back(file);
        return std::vector<fs::path>{};
    });
    t.shell.drain_main();
    return seen;
}

TEST(BatchHeap, AWorkersNextFilesTakeItsBuffersWithoutMappingThemAnew) {
    testing::TestApp t;
    std::vector<FileSeen> seen;
    {
        const PinnedCpus one(1);
        ASSERT_TRUE(one.pinned());
        seen = run_picture_batch(t, 3);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const FileSeen& file : seen) {
        EXPECT_EQ(file.picture, seen.front().picture) << "the picture buffer was mapped anew";
        EXPECT_FALSE(file.encoder_buffer_mapped) << "the encoder's buffer was mapped anew";
    }
    // The one worker ran here: it keeps nothing now, and malloc maps large buffers again.
    EXPECT_EQ(kept_buffer_count(), 0u);
    EXPECT_TRUE(malloc_maps(18 * k_mib));
}

TEST(BatchHeap, EveryWorkerHandsBackWhatItKeptWhenTheBatchEnds) {
    testing::TestApp t;
    const PinnedCpus two(2);
    if (!two.pinned()) GTEST_SKIP() << "one CPU: no helper thread to watch";
    ::malloc_trim(0);
    const std::size_t before = resident_bytes();
    const std::vector<FileSeen> seen = run_picture_batch(t, 6);
    ::malloc_trim(0);  // as the end of every job does
    ASSERT_EQ(seen.size(), 6u);
    std::vector<std::thread::id> workers;
    for (const FileSeen& file : seen)
        if (std::find(workers.begin(), workers.end(), file.worker) == workers.end()) workers.push_back(file.worker);
    EXPECT_EQ(workers.size(), 2u);
    // Each worker held a picture and an encoder's buffer, 52 MiB, until the batch's end.
    const std::size_t after = resident_bytes();
    EXPECT_LT(after, before + 16 * k_mib) << "before " << before / k_mib << " MiB, after " << after / k_mib;
    EXPECT_TRUE(malloc_maps(18 * k_mib));
}

// What glibc keeps of a thread's own arena, the free top, no malloc_trim hands back: each worker does.
TEST(BatchHeap, TheFreeTopOfEveryWorkersArenaIsHandedBack) {
    constexpr int k_workers = 4;
    ::malloc_trim(0);
    const std::size_t before = resident_bytes();
    {
        BatchHeap heap;
        std::vector<std::thread> workers;
        for (int w = 0; w < k_workers; ++w)
            workers.emplace_back([&heap] {
                const BatchHeap::Worker worker(heap);
                for (int file = 0; file < 3; ++file) {
                    // An encoder's tables and planes, held together and freed in the order they were taken.
                    std::vector<void*> buffers;
                    for (int b = 0; b < 12; ++b) {
                        buffers.push_back(std::malloc(2 * k_mib));
                        std::memset(buffers.back(), 1, 2 * k_mib);
                    }
                    for (void* buffer : buffers) std::free(buffer);
                    EXPECT_FALSE(malloc_maps(18 * k_mib) && file > 0);
                }
            });
        for (std::thread& worker : workers) worker.join();
    }
    ::malloc_trim(0);
    const std::size_t after = resident_bytes();
    EXPECT_LT(after, before + 16 * k_mib) << "before " << before / k_mib << " MiB, after " << after / k_mib;
}

// Between two files a worker's arena keeps only a bounded share of what the file freed (the next file's first
// buffers take it), not the whole of its largest file.
TEST(BatchHeap, AWorkersArenaKeepsABoundedShareOfAFilesBuffers) {
    ::malloc_trim(0);
    const std::size_t before = resident_bytes();
    std::size_t between_files = 0;
    bool second_file_mapped = true;
    {
        BatchHeap heap;
        std::thread worker([&] {
            const BatchHeap::Worker keeping(heap);
            // A photo's encode: its planes, then 30 MiB of tables and tokens, freed in the order taken.
            std::vector<void*> buffers;
            buffers.reserve(24);  // nothing of its own between them, as the batch's end would free it last
            for (int b = 0; b < 24; ++b) {
                buffers.push_back(std::malloc(2 * k_mib));
                std::memset(buffers.back(), 1, 2 * k_mib);
            }
            for (void* buffer : buffers) std::free(buffer);
            between_files = resident_bytes();
            second_file_mapped = malloc_maps(18 * k_mib);
        });
        worker.join();
    }
    EXPECT_LT(between_files, before + 24 * k_mib)
        << "before " << before / k_mib << " MiB, between files " << between_files / k_mib;
    EXPECT_FALSE(second_file_mapped) << "the next file's planes were mapped anew";
}

}  // namespace
}  // namespace corvalind
