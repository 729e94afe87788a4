/*
 * Checks that a download which keeps moving too slowly is still ended, and how long a download of
 * a given size may take. The first test runs a real HTTPS server as a child process and downloads
 * from it with a limit of one second; the second only does the arithmetic.
 */
#include "lib/update/update_download.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using namespace std::chrono_literals;

// The fixture server that answers 200 and then sends one byte every 100 ms.
class TricklingServer {
public:
    explicit TricklingServer(const std::filesystem::path& folder) {
        const std::string command =
            "python3 " + testing::quoted(std::filesystem::path(CORVALIND_TEST_FIXTURES) / "trickle_https_server.py") +
            " " + testing::quoted(folder);
        // The server prints one line with its port and certificate file. Reading it makes the
        // constructor wait until the server has come up; if nothing arrives, the port stays 0 and
        // started() is false.
        m_pipe = ::popen(command.c_str(), "r");
        char line[4096] = {};
        if (m_pipe && std::fgets(line, sizeof line, m_pipe)) {
            std::istringstream words(line);
            words >> m_port >> m_ca;
        }
    }
    ~TricklingServer() {
        // Closing the pipe waits for the child process to end.
        if (m_pipe) ::pclose(m_pipe);  // it ends once the client has gone
    }
    bool started() const { return m_port != 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/package.tar.gz"; }
    const std::string& ca() const { return m_ca; }

private:
    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_ca;
};

TEST(DownloadToSink, ATricklingServerIsCutOffAtTheTimeLimit) {
    testing::TempDir dir;
    // Declared after the folder, so the server is gone before its folder is removed.
    TricklingServer server(dir.path());
    ASSERT_TRUE(server.started());

    std::uint64_t received = 0;
    // The sink accepts everything, so it cannot be what ends the transfer.
    const auto sink = [&](std::span<const std::uint8_t> piece, const DownloadProgress&) -> Status {
        received += piece.size();
        return {};
    };
    const auto start = std::chrono::steady_clock::now();
    // At one byte every 100 ms, about ten bytes arrive within the limit, far below the 1 MiB cap,
    // so the size check stays out of it.
    Status done = download_to_sink(server.url(), HttpsOptions{server.ca()}, 1 << 20, "too large", sink, 1000ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(done);
    // Bytes kept coming, so the stall limit never fired: the time limit did, with curl's own text.
    EXPECT_TRUE(done.error().starts_with("`Operation timed out after ")) << done.error();
    EXPECT_TRUE(done.error().ends_with("`")) << done.error();
    EXPECT_GT(received, 0u);
    // Generous on purpose: a busy machine may be slow, but the download must not go on without
    // end.
    EXPECT_LT(took, 20s);
}

TEST(TransferTimeLimit, FollowsFromTheSizeCapAtTheFloorRate) {
    // The limit is 15 seconds plus the size cap at 64 KiB per second: 96 KiB add 1.5 seconds, and
    // 512 MiB add 8192 seconds, a little over two and a quarter hours.
    EXPECT_EQ(transfer_time_limit(0), 15s);
    EXPECT_EQ(transfer_time_limit(64 << 10), 16s);
    EXPECT_EQ(transfer_time_limit(96 << 10), 16500ms);
    // The package cap: hours, not days.
    EXPECT_EQ(transfer_time_limit(512ull << 20), 15s + 8192s);
}

}  // namespace
}  // namespace corvalind
