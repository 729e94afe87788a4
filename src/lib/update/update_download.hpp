#pragma once
// HTTPS transfers of the updater (libcurl): the manifest into memory, the
// package piece by piece. Only https is allowed, for every redirect too;
// a connection that does not open within 15 s or stalls for 30 s ends the
// transfer with curl's text, so a dead server never hangs a check.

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
    std::uint64_t bytes = 0;             // received so far, this piece included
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

// Failures: "`Download request failed with status: 404 Not Found`" for an
// answer outside 2xx, `too_large_text` past `size_cap` bytes, "`{curl's
// text}`" for the rest, or the sink's own text.
Status download_to_sink(const std::string& url, const HttpsOptions& options, std::uint64_t size_cap,
                        const std::string& too_large_text, const PieceSink& sink);

// The standard reason phrase of an HTTP status; empty for an unknown one.
std::string_view http_reason_phrase(long status);

}  // namespace corvalind
