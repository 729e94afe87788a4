// An archive's open file (its opening and closing) in a file of its own:
// gzip.cpp, whose deflate stream the DOCX and ZIP writers use, then links
// without the TAR and ZIP readers and libzip behind them, so that a program
// that only writes (the PDF benchmark's child) starts without them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"

namespace corvalind {

Result<ArchiveFile> open_archive_file(const std::filesystem::path& path, std::string_view display_name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error(archive_texts::open_failed(display_name, os_error_text(errno)));
    return ArchiveFile(fd);
}

ArchiveFile::~ArchiveFile() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace corvalind
