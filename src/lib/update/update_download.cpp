/*
 * Fetches over https with libcurl, either a small body kept in memory or a large one streamed to a
 * caller's sink. Both paths take a handle from open_https, add their own time limit and callbacks,
 * and block in curl_easy_perform until the transfer ends. The streaming callbacks can only tell
 * curl to stop, so they note the cause in a Download, which download_to_sink turns into an error
 * once curl returns.
 */
#include "lib/update/update_download.hpp"
#include "base/numbers.hpp"
#include "base/text_case.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace corvalind {

void init_https_once() {
    // Concurrent first callers wait here until the one global setup is done.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// These are long because curl_easy_setopt takes its value as an untyped argument and reads a long
// for numeric options.
constexpr long k_connect_timeout_s = 15;
constexpr long k_stall_time_s = 30;
constexpr long k_manifest_timeout_s = 60;
constexpr long k_max_redirects = 10;
constexpr std::uint64_t k_floor_rate_bytes_per_s = 64 << 10;

constexpr std::pair<long, std::string_view> k_reason_phrases[] = {
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

bool is_success(long status) { return status >= 200 && status <= 299; }

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A handle restricted to https, with the time limits set; nothing when curl
// cannot make one.
CurlHandle open_https(const std::string& url, const HttpsOptions& options, char* error_buffer) {
    init_https_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return curl;
    CURL* c = curl.get();
    // Lets download_to_sink tell whether curl wrote a message. The buffer must live as long as the
    // handle, which keeps the pointer.
    error_buffer[0] = '\0';
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Two separate settings: this one covers the given URL, the next one the targets of redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, k_max_redirects);
    // Keeps curl from using signals for its timeouts, which would affect the whole process and its
    // other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, k_connect_timeout_s);
    // Together with the next option this ends a transfer that stays below 1 byte per second for 30
    // seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, k_stall_time_s);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "corvalind-updater");
    if (!options.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
        // Without this, a certificate directory built into curl would still be used next to
        // ca_file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    return curl;
}

// Gives 0 while no response status has arrived.
long response_status(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// A header value of up to 19 digits between optional blanks.
std::optional<std::uint64_t> header_digits(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return parse_digits_of_length_up_to(text, 19);
}

struct SmallBody {
    std::string text;
    std::size_t cap = 0;
    bool over_cap = false;
};

// Returning fewer bytes than were offered makes curl end the transfer with a write error. A body
// of exactly `cap` bytes is still accepted.
std::size_t append_small_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<SmallBody*>(user);
    const std::size_t n = size * count;
    if (body->text.size() + n > body->cap) {
        body->over_cap = true;
        return 0;
    }
    body->text.append(data, n);
    return n;
}

// Shared by both callbacks during one transfer. The handle and the sink are borrowed, and at most
// one of the three stop causes is set, since each ends the transfer.
struct Download {
    CURL* curl = nullptr;
    const PieceSink* sink = nullptr;
    std::uint64_t cap = 0;
    DownloadProgress progress;
    long refused_status = 0;
    bool too_large = false;
    std::optional<Error> sink_failure;
};

// Each response of a redirect chain starts with its status line; only the
// last one's Content-Length counts.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // Without the reset, a final response that names no length would keep the one from the
        // redirect before it.
        download->progress.total.reset();
    } else if (line.size() > 15) {
        // Header names have no fixed case, hence the lowering. 15 is the length of
        // "content-length:", so "Content-Length: 1024\r\n" leaves " 1024\r\n" for header_digits.
        if (ascii_lower(line.substr(0, 15)) == "content-length:")
            download->progress.total = header_digits(line.substr(15));
    }
    return n;
}

std::size_t write_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const std::size_t n = size * count;
    // Checked before the sink is called, so the body of an error page never reaches it.
    if (const long status = response_status(download->curl); !is_success(status)) {
        download->refused_status = status;
        return 0;
    }
    DownloadProgress& progress = download->progress;
    // An announced length above the cap stops the transfer at the first piece. With no length
    // given, the running count decides: at a cap of 1000, a piece of 200 after 900 bytes would
    // make 1100 and is refused whole.
    if ((progress.total && *progress.total > download->cap) || progress.bytes + n > download->cap) {
        download->too_large = true;
        return 0;
    }
    // Counted before the call, so the progress the sink sees includes the piece it is given.
    progress.bytes += n;
    Status sent = (*download->sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), n), progress);
    if (!sent) {
        download->sink_failure = std::move(sent).take_error();
        return 0;
    }
    return n;
}

Error enclosed(std::string_view text) { return error("`" + std::string(text) + "`"); }

// A status in the table gets its phrase, as in "404 Not Found"; for one that is not, such as 599,
// the number stands alone.
Error status_failure(long status) {
    std::string text = "Download request failed with status: " + std::to_string(status);
    if (auto phrase = http_reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
    return enclosed(text);
}

}  // namespace

std::string_view http_reason_phrase(long status) {
    for (const auto& [code, phrase] : k_reason_phrases)
        if (code == status) return phrase;
    return {};
}

std::optional<std::string> fetch_small_body(const std::string& url, const HttpsOptions& options, std::size_t size_cap) {
    // Declared before the handle so that it is destroyed after it, as curl may use the buffer
    // until cleanup.
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    CurlHandle curl = open_https(url, options, error_buffer.data());
    if (!curl) return std::nullopt;
    SmallBody body;
    body.cap = size_cap;
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, k_manifest_timeout_s);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_small_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    // A body over the cap also ends here, since the stopped callback makes curl_easy_perform fail.
    // Callers get the same empty result for each kind of failure.
    if (curl_easy_perform(curl.get()) != CURLE_OK || !is_success(response_status(curl.get()))) return std::nullopt;
    return std::move(body.text);
}

std::chrono::milliseconds transfer_time_limit(std::uint64_t size_cap) {
    // Whole units and remainder are converted apart, so that multiplying a huge cap by 1000 cannot
    // overflow. A cap of 98304 bytes is one unit of 65536, 1000 ms, and a rest of 32768, 500 ms;
    // with the 15 seconds for connecting the limit is 16.5 s.
    const std::uint64_t cap_ms = size_cap / k_floor_rate_bytes_per_s * 1000 +
                                 size_cap % k_floor_rate_bytes_per_s * 1000 / k_floor_rate_bytes_per_s;
    return std::chrono::seconds(k_connect_timeout_s) + std::chrono::milliseconds(cap_ms);
}

Status download_to_sink(const std::string& url, const HttpsOptions& options, std::uint64_t size_cap,
                        const std::string& too_large_text, const PieceSink& sink) {
    return download_to_sink(url, options, size_cap, too_large_text, sink, transfer_time_limit(size_cap));
}

Status download_to_sink(const std::string& url, const HttpsOptions& options, std::uint64_t size_cap,
                        const std::string& too_large_text, const PieceSink& sink,
                        std::chrono::milliseconds time_limit) {
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    CurlHandle curl = open_https(url, options, error_buffer.data());
    if (!curl) return enclosed("Failed to initialize the HTTP client");
    // Covers the whole transfer, connecting and redirects included. curl takes 0 as no limit.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    Download download;
    download.curl = curl.get();
    download.sink = &sink;
    download.cap = size_cap;
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_piece);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
    const CURLcode code = curl_easy_perform(curl.get());

    // The recorded causes come before curl's own code: a callback that stops the transfer makes
    // curl report a plain write error, which would hide the real reason.
    if (download.sink_failure) return std::move(*download.sink_failure);
    if (download.too_large) return error(too_large_text);
    if (download.refused_status != 0) return status_failure(download.refused_status);
    // curl does not write a message for each error, so its general text for the code stands in
    // when the buffer is empty.
    if (code != CURLE_OK) return enclosed(error_buffer[0] ? error_buffer.data() : curl_easy_strerror(code));
    // write_piece does not run for a response without a body, so an empty error response is caught
    // only here.
    if (const long status = response_status(curl.get()); !is_success(status)) return status_failure(status);
    return {};
}

}  // namespace corvalind
