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
//
// Each file runs on a thread of its own. A thread caches small blocks it
// frees (glibc's per-thread cache) and hands them back only when it ends;
// scattered over the arena by one file, they kept the space between them
// from ever joining the free top, so that every arena grew towards the span
// of all its files together and the batch's footprint with its length.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace corvalind {

class BatchHeap {
public:
    BatchHeap();  // raises malloc's thresholds for as long as a batch runs
    ~BatchHeap();
    BatchHeap(const BatchHeap&) = delete;
    BatchHeap& operator=(const BatchHeap&) = delete;

    // One worker of the batch on the calling thread: convert(i) for every file take() hands out until it
    // hands out none, each file on a thread of its own (on this one if the system refuses a thread), with
    // the buffers this worker keeps. Returns once the batch's other workers are done too.
    void work(const std::function<std::optional<std::size_t>()>& take, const std::function<void(std::size_t)>& convert);

private:
    void join();  // a worker starts
    // On the thread of a worker's last file: hands back what it kept and, once the batch's other workers
    // are done and malloc gives back again, its arena's free pages.
    void leave();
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
