/*
 * Runs copy_dir_recursive and remove_path on a small real tree that make_tree builds in a
 * temporary folder, then reads the disk back to judge the result. Copies that could hang on a
 * looping link or a FIFO run on a second thread with a time limit. Besides contents, modes and
 * link targets, the tests count directory entries, so a leftover temporary name shows up as a
 * wrong count.
 */
#include "lib/actions/file_copy.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "base/atomic_writes.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

// lstat keeps a link from being followed, and the mask drops the file type bits so the result
// compares directly with values such as 0640. A failed lstat marks the test as failed without
// ending it.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string link_target(const fs::path& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// src/ holding a file, a sub-folder with a read-only file, a link up the tree and a link to a file.
void make_tree(const testing::TempDir& dir) {
    fs::create_directories(dir / "src/sub");
    dir.write("src/a.txt", "alpha");
    dir.write("src/sub/b.bin", std::string(300'000, 'b'));
    ::chmod((dir / "src/sub/b.bin").c_str(), 0640);
    ::chmod((dir / "src/sub").c_str(), 0750);
    // Seen from src/sub, ".." is src itself, so a copy that followed this link would go round
    // through src/sub/loop/sub/loop.
    fs::create_directory_symlink("..", dir / "src/sub/loop");
    fs::create_symlink("a.txt", dir / "src/link.txt");
}

TEST(CopyDirRecursive, CopiesTheTreeAndLinksAsLinks) {
    testing::TempDir dir;
    make_tree(dir);
    // The copy has its own thread so that a walk caught in the loop shows as a failed wait below.
    auto copied = std::async(std::launch::async, [&] { return copy_dir_recursive(dir / "src", dir / "dst"); });
    ASSERT_EQ(copied.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the loop link was followed";
    ASSERT_TRUE(copied.get());

    EXPECT_EQ(dir.read("dst/a.txt"), "alpha");
    EXPECT_EQ(dir.read("dst/sub/b.bin"), std::string(300'000, 'b'));
    EXPECT_EQ(mode_of(dir / "dst/sub/b.bin"), 0640u);
    EXPECT_EQ(mode_of(dir / "dst/sub"), 0750u);
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/loop"));
    EXPECT_EQ(link_target(dir / "dst/sub/loop"), "..");
    EXPECT_EQ(link_target(dir / "dst/link.txt"), "a.txt");
}

TEST(CopyDirRecursive, AFileIsPublishedOverItsPlaceholder) {
    // A name with no room for "." and ".partial" around it goes through a short hidden name instead.
    for (const std::string stem : {std::string("x"), std::string(246, 'n')}) {
        // For the long stem the name has 246 + 4 = 250 bytes, and "." plus ".partial" would add 9
        // more, making 259 where Linux file systems commonly stop at 255.
        SCOPED_TRACE(stem.size());
        testing::TempDir dir;
        const std::string name = stem + ".txt";
        dir.write(name, "contents");
        ::chmod((dir / name).c_str(), 0604);
        fs::create_directory(dir / "dst");
        auto reserved = reserve_free_output_path(dir / "dst", stem, "txt");
        ASSERT_TRUE(reserved) << reserved.error();
        // The reserved path already exists as a placeholder and has to be replaced: one entry in
        // dst afterwards means no second free name and no temporary file.
        Status copied = copy_dir_recursive(dir / name, *reserved);
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(dir.read("dst/" + name), "contents");
        EXPECT_EQ(mode_of(dir / "dst" / name), 0604u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dst"), {}), 1);
    }
}

TEST(CopyDirRecursive, SpecialFilesAreNeverOpenedAndFailTheCopy) {
    testing::TempDir dir;
    make_tree(dir);
    ASSERT_EQ(::mkfifo((dir / "src/sub/pipe").c_str(), 0600), 0);
    auto copied = std::async(std::launch::async, [&] { return copy_dir_recursive(dir / "src", dir / "dst"); });
    // The future of std::async waits for its thread when destroyed, so leaving the test with a
    // reader blocked on the FIFO would hang. Opening the write end first lets that reader go on.
    if (copied.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ::close(::open((dir / "src/sub/pipe").c_str(), O_WRONLY | O_NONBLOCK));  // release the stuck reader
        FAIL() << "the FIFO was opened";
    }
    Status status = copied.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "pipe: not a regular file");
    // Neither the final name nor the half tree beside it is left.
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    fs::create_directory(dir / "dst");

    // Dropped on its own, a FIFO or a socket fails before anything is read.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    // Strictly less, so that at least one zero byte of the cleared sun_path stays behind the path
    // as its terminator.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const char* name : {"src/sub/pipe", "sock"}) {
        auto reserved = reserve_free_output_path(dir / "dst", "special", "");
        ASSERT_TRUE(reserved);
        Status special = copy_dir_recursive(dir / name, *reserved);
        ASSERT_FALSE(special);
        EXPECT_EQ(special.error(), fs::path(name).filename().string() + ": not a regular file");
        // discard_failed_copy removes the placeholder and hands the error text back unchanged,
        // which frees the name special for the next round.
        EXPECT_EQ(discard_failed_copy(*reserved, Error{special.error()}), special.error());
        EXPECT_FALSE(fs::exists(*reserved));
    }
    ::close(sock);
}

TEST(CopyDirRecursive, AFolderTakesItsFinalNameOnlyOnceWhole) {
    testing::TempDir dir;
    make_tree(dir);
    fs::create_directory(dir / "to");
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "to/src"));
    EXPECT_EQ(dir.read("to/src/sub/b.bin"), std::string(300'000, 'b'));
    EXPECT_EQ(mode_of(dir / "to/src"), mode_of(dir / "src"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "to"), {}), 1);

    // A taken name gives the next free one; failing halfway (the FIFO), the copy leaves nothing, not even an
    // empty folder under the final name.
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "to/src"));
    EXPECT_EQ(dir.read("to/src (2)/a.txt"), "alpha");
    ASSERT_EQ(::mkfifo((dir / "src/sub/pipe").c_str(), 0600), 0);
    Status failed = copy_dir_recursive(dir / "src", dir / "to/src");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "pipe: not a regular file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "to"), {}), 2);
}

TEST(RemovePath, RemovesTreesAndLinksWithoutFollowingThem) {
    testing::TempDir dir;
    make_tree(dir);
    dir.write("outside.txt", "kept");
    fs::create_directory(dir / "keep");
    dir.write("keep/inner.txt", "kept too");
    // This link sits inside the tree being removed but points outside it; a removal that followed
    // it would delete keep/inner.txt.
    fs::create_directory_symlink(dir / "keep", dir / "src/to_keep");
    fs::create_symlink(dir / "outside.txt", dir / "file_link");

    ASSERT_TRUE(remove_path(dir / "file_link"));
    EXPECT_EQ(dir.read("outside.txt"), "kept");
    ASSERT_TRUE(remove_path(dir / "src"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "src")));
    EXPECT_EQ(dir.read("keep/inner.txt"), "kept too");

    // A path that does not exist is an error, not a success with nothing to do.
    Status missing = remove_path(dir / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace corvalind
