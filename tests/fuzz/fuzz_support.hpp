#pragma once
// Shared by the fuzz targets: the bytes as a file for readers that take a path, and a failed property.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind::fuzz {

// The scratch folder of this process, removed when it exits. Never destroyed itself, so that the removal,
// which may run after the statics' destructors, still finds its name.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path* folder = nullptr;
    if (!folder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvalind-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
    }
    return *folder;
}

// One scratch file per process, rewritten for every input.
inline std::filesystem::path write_scratch_file(const std::uint8_t* data, std::size_t size, const char* name) {
    const std::filesystem::path& folder = scratch_folder();
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += std::size_t(n);
    }
    ::close(fd);
    return path;
}

// A property the reader must keep; a broken one is a finding.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Every ustar header's checksum made right, so that the fuzzer reaches the reader past it.
inline void fix_tar_checksums(std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
        std::uint8_t* header = bytes.data() + at;
        if (std::memcmp(header + 257, "ustar", 5) != 0) continue;
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 512; ++i) sum += header[i];
        std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
        header[155] = ' ';
    }
}

// A cleaned entry path: relative, "/"-joined, without empty, "." or ".." parts.
inline bool stays_inside(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

}  // namespace corvalind::fuzz
