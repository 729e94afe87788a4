#include "base/batch_heap.hpp"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "base/heap_thresholds.hpp"

namespace corvalind {

namespace {

// The largest mmap threshold glibc takes (half its per-thread heap size):
// below it, a worker's buffers come from its arena and stay there once freed.
constexpr int k_batch_mmap_threshold = 32 << 20;
// What each worker's arena keeps of its free top from one file to the next:
// a free that leaves more cuts it back to this. Less than a 12-megapixel
// picture's encoder planes (18 MiB), the first buffer every such file
// takes, so that what is kept never adds to a worker's peak; the rest of a
// file's buffers (the encoder's tables and tokens, up to 50 MiB on a noisy
// photo) go back to the system, which would otherwise keep every worker at
// its largest file's size beside the others for the whole batch.
constexpr int k_batch_arena_keep = 16 << 20;
// Large enough that its free reaches the trimming of the arena's top.
constexpr std::size_t k_trim_nudge = 96 << 10;

std::mutex g_raise_mutex;
int g_raised_batches = 0;  // batches running; the thresholds are raised while there is one

void raise_thresholds() {
    std::lock_guard lock(g_raise_mutex);
    if (g_raised_batches++ > 0) return;
    ::mallopt(M_MMAP_THRESHOLD, k_batch_mmap_threshold);
    ::mallopt(M_TRIM_THRESHOLD, k_batch_arena_keep);
    ::mallopt(M_TOP_PAD, k_batch_arena_keep);
}

void lower_thresholds() {
    std::lock_guard lock(g_raise_mutex);
    if (--g_raised_batches == 0) fix_heap_thresholds();
}

// The buffers above the batch's mmap threshold that this thread freed and
// keeps: a rotated picture needs two.
struct KeptBuffers {
    struct Buffer {
        void* memory = nullptr;
        std::size_t capacity = 0;
    };
    bool in_batch = false;
    std::array<Buffer, 2> buffers{};

    void release(Buffer& buffer) noexcept {
        std::free(buffer.memory);
        buffer = Buffer{};
    }
    void release_all() noexcept {
        for (Buffer& buffer : buffers) release(buffer);
    }
};

thread_local KeptBuffers t_kept;

// Hands the free top of this thread's arena back: glibc trims it only on a
// free of some size, and malloc_trim never does for a thread's own arena.
void trim_own_arena() noexcept {
    void* volatile nudge = std::malloc(k_trim_nudge);
    std::free(nudge);
}

}  // namespace

BatchHeap::BatchHeap() { raise_thresholds(); }

BatchHeap::~BatchHeap() {
    std::lock_guard lock(m_mutex);
    if (m_raised) drop_raise();
}

void BatchHeap::drop_raise() {
    m_raised = false;
    lower_thresholds();
}

void BatchHeap::join() {
    std::lock_guard lock(m_mutex);
    ++m_working;
}

void BatchHeap::leave() {
    t_kept.release_all();
    t_kept.in_batch = false;
    {
        std::unique_lock lock(m_mutex);
        if (--m_working == 0 && m_raised) {
            drop_raise();
            m_done.notify_all();
        }
        // A worker leaves once no file is left to take: the others finish theirs.
        m_done.wait(lock, [this] { return !m_raised; });
    }
    trim_own_arena();
}

void BatchHeap::work(const std::function<std::optional<std::size_t>()>& take,
                     const std::function<void(std::size_t)>& convert) {
    join();
    KeptBuffers kept;
    kept.in_batch = true;
    std::optional<std::size_t> file = take();
    const auto run_file = [&] {
        t_kept = std::exchange(kept, KeptBuffers{});
        convert(*file);
        file = take();
        if (!file) return leave();
        kept = std::exchange(t_kept, KeptBuffers{});
    };
    if (!file) {
        t_kept = kept;
        return leave();
    }
    while (file) {
        std::optional<std::thread> thread;
        try {
            thread.emplace(run_file);
        } catch (const std::system_error&) {
            run_file();  // refused a thread: here, its small blocks cached on this one
            continue;
        }
        thread->join();
    }
}

void* take_kept_buffer(std::size_t bytes) noexcept {
    if (!t_kept.in_batch) return nullptr;
    KeptBuffers::Buffer* best = nullptr;
    for (KeptBuffers::Buffer& buffer : t_kept.buffers)
        if (buffer.memory && buffer.capacity >= bytes && (!best || buffer.capacity < best->capacity)) best = &buffer;
    if (!best) {
        // Smaller than what this file needs: kept beside a fresh buffer, they would only add to the footprint.
        for (KeptBuffers::Buffer& buffer : t_kept.buffers) t_kept.release(buffer);
        return nullptr;
    }
    void* memory = best->memory;
    *best = KeptBuffers::Buffer{};
    return memory;
}

bool keep_freed_buffer(void* buffer) noexcept {
    if (!t_kept.in_batch || !buffer) return false;
    const std::size_t capacity = ::malloc_usable_size(buffer);
    // Smaller ones stay in the arena when freed.
    if (capacity < std::size_t(k_batch_mmap_threshold)) return false;
    KeptBuffers::Buffer* slot = nullptr;
    for (KeptBuffers::Buffer& kept : t_kept.buffers)
        if (!slot || kept.capacity < slot->capacity) slot = &kept;
    if (slot->memory && slot->capacity >= capacity) return false;
    t_kept.release(*slot);
    *slot = KeptBuffers::Buffer{buffer, capacity};
    return true;
}

std::size_t kept_buffer_count() noexcept {
    std::size_t count = 0;
    for (const KeptBuffers::Buffer& buffer : t_kept.buffers) count += buffer.memory ? 1 : 0;
    return count;
}

}  // namespace corvalind
