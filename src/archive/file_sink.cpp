/*
 * Puts bytes into an open descriptor by a plain write loop, by copying a region of another file,
 * or through a class that gathers small writes in memory first. The class neither opens nor closes
 * the descriptor, which must stay open while the sink is in use. Gathered bytes reach the file
 * only through flush(), and no destructor calls it, so a buffered sink needs a last flush() once
 * writing is over.
 */
#include "archive/file_sink.hpp"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvalind {

Status write_all_bytes(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t done = ::write(fd, data, std::min<std::size_t>(size, 1u << 30));
        if (done < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        data += done;
        size -= std::size_t(done);
    }
    return {};
}

RegionCopy copy_file_region(int from, std::uint64_t offset, std::uint64_t length, int to,
                            std::span<std::uint8_t> buffer) {
    bool in_kernel = true;
    while (length > 0) {
        if (in_kernel) {
            // The kernel advances this copy, not the read position of `from`; pread below leaves
            // that alone too, so both routes work from `offset`.
            loff_t at = loff_t(offset);
            const ssize_t n =
                ::copy_file_range(from, &at, to, nullptr, std::size_t(std::min<std::uint64_t>(length, 1u << 30)), 0);
            if (n > 0) {
                offset += std::uint64_t(n);
                length -= std::uint64_t(n);
                continue;
            }
            if (n == 0) return RegionCopy::SourceEnded;
            if (errno == EINTR) continue;
            // Kernels and file systems that cannot copy between these two files.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return RegionCopy::Failed;
            // The refusal holds for the rest of the region; offset and length already stand past
            // whatever the kernel copied.
            in_kernel = false;
        }
        const ssize_t got = ::pread(from, buffer.data(), std::min<std::uint64_t>(length, buffer.size()), off_t(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return RegionCopy::Failed;
        }
        if (got == 0) return RegionCopy::SourceEnded;
        if (!write_all_bytes(to, buffer.first(std::size_t(got)))) return RegionCopy::Failed;
        offset += std::uint64_t(got);
        length -= std::uint64_t(got);
    }
    return RegionCopy::Copied;
}

FileSink::FileSink(int fd, std::size_t buffer_size) : m_fd(fd), m_buffer(buffer_size) {}

Status FileSink::write(std::span<const std::uint8_t> bytes) {
    m_position += bytes.size();
    // With a buffer of 65536 and 60000 used, 6000 more would make 66000: the 60000 are flushed and
    // the 6000 start the buffer anew.
    if (m_used + bytes.size() <= m_buffer.size()) {
        if (!bytes.empty()) std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
        return {};
    }
    CV_TRY(flush());
    if (bytes.size() < m_buffer.size()) {
        std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
        m_used = bytes.size();
        return {};
    }
    return write_all_bytes(m_fd, bytes);
}

Status FileSink::flush() {
    const std::size_t used = m_used;
    // Emptied before the write, so bytes of a failed flush are dropped and not written twice by a
    // later one.
    m_used = 0;
    return write_all_bytes(m_fd, std::span<const std::uint8_t>(m_buffer.data(), used));
}

Status FileSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // The range may still lie in the buffer, and a later flush would then overwrite the patch.
    // pwrite leaves the file position at the end, so appending goes on as before.
    CV_TRY(flush());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        done += std::size_t(n);
    }
    return {};
}

}  // namespace corvalind
