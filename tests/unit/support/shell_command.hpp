#pragma once
// Outside checkers (poppler, qpdf, python-docx, ffprobe …) run by the tests
// through the shell.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace corvalind::testing {

// A path as one single-quoted shell word.
inline std::string quoted(const std::filesystem::path& path) {
    std::string q = "'";
    for (char c : path.string()) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs a shell command and answers its standard output; `status` gets the
// exit status.
inline std::string run_capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    std::size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), got);
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

}  // namespace corvalind::testing
