#include "archive/file_sink.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvalind {
namespace {

Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        data += done;
        size -= std::size_t(done);
    }
    return {};
}

}  // namespace

FileSink::FileSink(int fd, std::size_t buffer_size) : m_fd(fd), m_buffer(buffer_size) {}

Status FileSink::write(std::span<const std::uint8_t> bytes) {
    m_position += bytes.size();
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
    return write_all(m_fd, bytes.data(), bytes.size());
}

Status FileSink::flush() {
    const std::size_t used = m_used;
    m_used = 0;
    return write_all(m_fd, m_buffer.data(), used);
}

Status FileSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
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
