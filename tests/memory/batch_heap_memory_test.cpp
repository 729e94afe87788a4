// What a picture batch's workers keep from file to file, and that the batch's end hands it back, in the plain
// build (the sanitizers' allocator has no arenas to watch).
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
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
};

// A picture batch of `files` (none of them read) through the job, each file converted by `convert`.
void run_batch(testing::TestApp& t, std::size_t files, const std::function<void()>& convert) {
    ConvertJobRequest request{t.app, {}, "WEBP", "image", 0};
    for (std::size_t i = 0; i < files; ++i) request.files.push_back(t.data.path() / ("photo-" + std::to_string(i)));
    run_convert_job(std::move(request), [&](const fs::path&) -> Result<std::vector<fs::path>> {
        convert();
        return std::vector<fs::path>{};
    });
    t.shell.drain_main();
}

// A picture batch of `files` whose every file decodes a 12-megapixel picture and fills encoder buffers as a
// WebP encode does; what each file saw. Its first `together` files wait until they all convert at once.
std::vector<FileSeen> run_picture_batch(testing::TestApp& t, std::size_t files, std::size_t together = 1) {
    std::mutex mutex;
    std::condition_variable met;
    std::vector<FileSeen> seen;
    std::size_t arrived = 0;
    run_batch(t, files, [&] {
        Picture picture = make_picture_unfilled(4000, 3000, PixelLayout::Rgb8);
        std::memset(picture.samples.data(), 7, picture.samples.size());
        FileSeen file{picture.samples.data(), malloc_maps(18 * k_mib)};
        std::unique_lock lock(mutex);
        if (++arrived == together) met.notify_all();
        // Bounded only so that a job with too few workers fails rather than hangs.
        met.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= together; });
        seen.push_back(file);
    });
    EXPECT_GE(arrived, together);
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
    // Its first two files convert at once: two workers.
    const std::vector<FileSeen> seen = run_picture_batch(t, 6, 2);
    ::malloc_trim(0);  // as the end of every job does
    ASSERT_EQ(seen.size(), 6u);
    // Each worker held a picture and an encoder's buffer, 52 MiB, until the batch's end.
    const std::size_t after = resident_bytes();
    EXPECT_LT(after, before + 16 * k_mib) << "before " << before / k_mib << " MiB, after " << after / k_mib;
    EXPECT_TRUE(malloc_maps(18 * k_mib));
}

// `workers` workers of one batch, each on a thread of its own and given `files` files.
void run_workers(BatchHeap& heap, int workers, std::size_t files, const std::function<void(std::size_t)>& convert) {
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            std::size_t next = 0;
            const auto take = [&]() -> std::optional<std::size_t> {
                if (next == files) return std::nullopt;
                return next++;
            };
            heap.work(take, convert);
        });
    for (std::thread& thread : threads) thread.join();
}

// What glibc keeps of a thread's own arena, the free top, no malloc_trim hands back: each worker does.
TEST(BatchHeap, TheFreeTopOfEveryWorkersArenaIsHandedBack) {
    ::malloc_trim(0);
    const std::size_t before = resident_bytes();
    {
        BatchHeap heap;
        run_workers(heap, 4, 3, [](std::size_t file) {
            // An encoder's tables and planes, held together and freed in the order they were taken.
            std::vector<void*> buffers;
            for (int b = 0; b < 12; ++b) {
                buffers.push_back(std::malloc(2 * k_mib));
                std::memset(buffers.back(), 1, 2 * k_mib);
            }
            for (void* buffer : buffers) std::free(buffer);
            EXPECT_FALSE(malloc_maps(18 * k_mib) && file > 0);
        });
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
        run_workers(heap, 1, 2, [&](std::size_t file) {
            if (file == 1) {
                between_files = resident_bytes();
                second_file_mapped = malloc_maps(18 * k_mib);
                return;
            }
            // A photo's encode: its planes, then 30 MiB of tables and tokens, freed in the order taken.
            std::vector<void*> buffers;
            buffers.reserve(24);  // nothing of its own between them, as the batch's end would free it last
            for (int b = 0; b < 24; ++b) {
                buffers.push_back(std::malloc(2 * k_mib));
                std::memset(buffers.back(), 1, 2 * k_mib);
            }
            for (void* buffer : buffers) std::free(buffer);
        });
    }
    EXPECT_LT(between_files, before + 24 * k_mib)
        << "before " << before / k_mib << " MiB, between files " << between_files / k_mib;
    EXPECT_FALSE(second_file_mapped) << "the next file's planes were mapped anew";
}

// A file's small blocks, freed after its buffers, stay cached for its thread; spread among the buffers, they
// kept the space between them from joining the arena's free top, and a worker held all of a file's buffers
// into the next (and more, as files of other sizes took new space beside them).
TEST(BatchHeap, SmallBlocksFreedLastDoNotHoldAFilesBuffersIntoTheNext) {
    ::malloc_trim(0);
    const std::size_t before = resident_bytes();
    std::size_t most_between_files = 0;
    {
        BatchHeap heap;
        run_workers(heap, 1, 8, [&](std::size_t file) {
            most_between_files = std::max(most_between_files, resident_bytes());
            // An encoder's 48 MiB of tables and tokens, of sizes that vary from file to file, each followed by
            // a small block of its own (a name, a text, a library's note).
            std::mt19937 sizes(unsigned(file) + 1);
            std::vector<void*> buffers, small;
            for (int b = 0; b < 24; ++b) {
                const std::size_t bytes = 2 * k_mib + sizes() % 512 * 1024;
                buffers.push_back(std::malloc(bytes));
                std::memset(buffers.back(), 1, bytes);
                small.push_back(std::malloc(24 + sizes() % 60 * 16));
            }
            for (void* buffer : buffers) std::free(buffer);
            for (void* block : small) std::free(block);
        });
    }
    EXPECT_LT(most_between_files, before + 24 * k_mib)
        << "before " << before / k_mib << " MiB, between files up to " << most_between_files / k_mib;
}

}  // namespace
}  // namespace corvalind
