#pragma once
// Archives for the tests, built at test time by python3's zipfile, tarfile
// and gzip modules (or byte by byte where a library would refuse the input).

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/folder_contents.hpp"
#include "support/temp_dir.hpp"

namespace corvalind::testing {

// Runs the script with the folder as working directory.
inline void run_python(const TempDir& dir, const std::string& script) {
    const auto file = dir.path() / ".fixture.py";
    std::ofstream(file) << "import zipfile, tarfile, gzip, io, os, struct, zlib\n" << script;
    const std::string command = "cd '" + dir.path().string() + "' && python3 .fixture.py";
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
    std::filesystem::remove(file);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file under the folder by its "/"-joined relative path; a
// link shows as "->".
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string rel = std::filesystem::relative(item.path(), folder).generic_string();
        if (item.is_symlink())
            tree[rel] = "->";
        else if (item.is_regular_file())
            tree[rel] = read_file(item.path());
    }
    return tree;
}

inline int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace corvalind::testing
