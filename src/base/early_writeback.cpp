#include "base/early_writeback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "base/unique_fd.hpp"

namespace corvalind {

namespace {

constexpr std::uint64_t k_early_writeback_size = 1u << 20;

// How often a growing file is looked at: a short ffmpeg run writes a
// 100 MB WAV in a third of a second.
constexpr auto k_follow_period = std::chrono::milliseconds(10);
constexpr std::uint64_t k_follow_flush_size = 16u << 20;

}  // namespace

void start_early_writeback(int fd, std::uint64_t size) {
    if (size >= k_early_writeback_size) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

GrowingFileWriteback::GrowingFileWriteback(std::filesystem::path path)
    : m_path(std::move(path)), m_follower([this] { follow(); }) {}

GrowingFileWriteback::~GrowingFileWriteback() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_stop_asked.notify_one();
    m_follower.join();
}

void GrowingFileWriteback::follow() {
    UniqueFd file;
    off_t handed = 0, flushed = 0;
    const auto look = [&] {
        if (!file) file = UniqueFd(::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!file || ::fstat(file.get(), &st) != 0) return;
        if (st.st_size < handed) handed = flushed = 0;  // written again from the start
        if (std::uint64_t(st.st_size - handed) < k_early_writeback_size) return;
        ::sync_file_range(file.get(), handed, st.st_size - handed, SYNC_FILE_RANGE_WRITE);
        handed = st.st_size;
        // What is written is flushed as the file grows, too: handing it to
        // writeback leaves it in the disk's own cache (a virtual machine's
        // host), and the flush at the end waited for all of it.
        if (std::uint64_t(handed - flushed) >= k_follow_flush_size && ::fdatasync(file.get()) == 0) flushed = handed;
    };
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stop_asked.wait_for(hold, k_follow_period, [this] { return m_stopping; })) {
        hold.unlock();
        look();
        hold.lock();
    }
}

}  // namespace corvalind
