#pragma once
// Helpers of the document tests: files written byte for byte, and outside
// checkers (python-docx, poppler, qpdf) run on our outputs.

#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind::testing {

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Debian's interpreter, which sees the python3-docx package.
inline const char* system_python() { return "/usr/bin/python3"; }

// Runs a python script in the folder with the arguments; answers
// its output and fails the test when it exits non-zero.
inline std::string run_python_script(const TempDir& dir, const std::string& script, const std::string& args = "") {
    const auto file = dir.path() / ".check.py";
    std::ofstream(file) << script;
    int status = 0;
    std::string out = run_capture(
        "cd " + quoted(dir.path()) + " && " + system_python() + " " + quoted(file) + " " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::filesystem::remove(file);
    return out;
}

}  // namespace corvalind::testing
