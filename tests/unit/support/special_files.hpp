#pragma once
// Readers of outside files facing a FIFO nobody writes to and an endless device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "support/temp_dir.hpp"

namespace corvalind::testing {

// `read` answers the reader's error text (anything else when it succeeds). Each special file must be refused
// with the cannot-read text within a second; a reader stuck on the FIFO is released by opening its other end,
// so a failure never hangs the run.
inline void expect_special_files_refused(const std::function<std::string(const std::filesystem::path&)>& read) {
    TempDir dir;
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        auto answer = std::async(std::launch::async, read, path);
        const bool in_time = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        if (!in_time && path == fifo) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        EXPECT_TRUE(in_time);
        EXPECT_EQ(answer.get(), "Couldn't read " + path.filename().string() + ": Not a regular file");
    }
}

}  // namespace corvalind::testing
