#pragma once
// Starting a file's writeback before its flush, so that the flush before the
// file is published has little left to wait for.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace corvalind {

// Large files start their writeback at once; small ones wait for the flush,
// which writes them out together.
void start_early_writeback(int fd, std::uint64_t size);

// While another process writes `path`, hands each new stretch of it to the
// kernel's writeback and flushes it as the file grows, until this is
// destroyed, so that the flush before publishing finds little left. Nothing
// fails when the file never appears or cannot be read.
class GrowingFileWriteback {
public:
    explicit GrowingFileWriteback(std::filesystem::path path);
    ~GrowingFileWriteback();
    GrowingFileWriteback(const GrowingFileWriteback&) = delete;
    GrowingFileWriteback& operator=(const GrowingFileWriteback&) = delete;

private:
    void follow();

    const std::filesystem::path m_path;
    std::mutex m_lock;
    std::condition_variable m_stop_asked;
    bool m_stopping = false;
    std::thread m_follower;
};

}  // namespace corvalind
