#pragma once
// HTTPS transfers of the updater (libcurl): the manifest into memory, the
// package piece by piece. Only https is allowed, for every redirect too;
// a connection that does not open within 15 s, stalls for 30 s or outlasts
// the transfer's time limit ends the transfer with curl's text, so neither
// a dead server nor one trickling bytes holds a check or an install open.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace corvalind {

struct HttpsOptions {
    std::string ca_file;  // PEM file trusted instead of the system store; empty: the system store
};

struct DownloadProgress {
    std::uint64_t bytes = 0;  // received so far, this piece included
    std::optional<std::uint64_t> total;  // Content-Length, when it is a decimal number
};

// Called with every piece in order; a failure ends the transfer with its text.
using PieceSink = std::function<Status(std::span<const std::uint8_t> piece, const DownloadProgress& progress)>;

// Sets up the HTTPS library once. It is not safe beside other threads, so the
// start-up calls it on the main thread before any check runs on the pool;
// every request also makes sure of it.
void init_https_once();

// The body of a 2xx answer of at most `size_cap` bytes; nothing otherwise.
std::optional<std::string> fetch_small_body(const std::string& url, const HttpsOptions& options, std::size_t size_cap);

// The longest a download of at most `size_cap` bytes may take: the
// connection's 15 s, then the cap at 64 KiB/s, the slowest rate still worth
// waiting for (about 2 h 17 min for 512 MiB).
std::chrono::milliseconds transfer_time_limit(std::uint64_t size_cap);

// Failures: "`Download request failed with status: 404 Not Found`" for an
// answer outside 2xx, `too_large_text` past `size_cap` bytes, "`{curl's
// text}`" for the rest (a stall, or the time limit passed), or the sink's
// own text. The time limit is transfer_time_limit(size_cap) unless given.
Status download_to_sink(const std::string& url, const HttpsOptions& options, std::uint64_t size_cap,
                        const std::string& too_large_text, const PieceSink& sink);
Status download_to_sink(const std::string& url, const HttpsOptions& options, std::uint64_t size_cap,
                        const std::string& too_large_text, const PieceSink& sink, std::chrono::milliseconds time_limit);

// The standard reason phrase of an HTTP status; empty for an unknown one.
std::string_view http_reason_phrase(long status);

}  // namespace corvalind
