#pragma once
// What the worker threads of a batch keep from one file to the next. Each
// file's buffers are as large as its picture; mapped anew for every file, the
// kernel clears each of their pages before the file may use it. While a
// batch runs, malloc serves the buffers below its largest mmap threshold
// (32 MiB: encoder planes and tables, file bytes, encoded outputs) from the
// workers' arenas and each arena keeps up to 16 MiB of what they free there
// (the first buffers of the next file take it); the larger ones (whole
// pictures) a worker keeps itself for its next file. When the batch's last
// worker is done, everything kept is handed back to the system, so the
// program returns to its size before the batch.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace corvalind {

class BatchHeap {
public:
    BatchHeap();  // raises malloc's thresholds for as long as a batch runs
    ~BatchHeap();
    BatchHeap(const BatchHeap&) = delete;
    BatchHeap& operator=(const BatchHeap&) = delete;

    // A worker thread of the batch, from before its first file until it has taken its last. Its end waits for
    // the batch's other workers, so that it hands back its arena's free pages once malloc gives back again.
    class Worker {
    public:
        explicit Worker(BatchHeap& heap);
        ~Worker();
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

    private:
        BatchHeap& m_heap;
    };

private:
    void drop_raise();  // under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::size_t m_working = 0;
    bool m_raised = true;
};

// For the picture buffers' allocator, on a batch worker's thread (elsewhere they keep and give nothing).
// A buffer this thread kept, of `bytes` or more, or null.
void* take_kept_buffer(std::size_t bytes) noexcept;
// Keeps a freed buffer of malloc's for this thread's next file; false when it is not kept (and still the
// caller's to free).
bool keep_freed_buffer(void* buffer) noexcept;
// How many buffers this thread keeps now.
std::size_t kept_buffer_count() noexcept;

}  // namespace corvalind
