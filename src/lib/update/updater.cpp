/*
 * Finds, downloads and installs updates. A check reads the manifest and stores the offer in a
 * mutex-guarded slot; an install copies that offer out, streams the package to disk while hashing
 * it, verifies the signature, unpacks beside the installed tree, swaps the two folders and
 * executes the new program. Each step relies on the one before, and guard objects undo the files
 * of an install that stops early. An atomic flag admits one install at a time.
 */
#include "lib/update/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/mutexed.hpp"
#include "base/pending_outputs.hpp"
#include "base/resources_dir.hpp"
#include "base/text_case.hpp"
#include "lib/runtime/task_pool.hpp"
#include "lib/settings/settings.hpp"
#include "lib/update/installed_tree.hpp"
#include "lib/update/minisign_verify.hpp"
#include "lib/update/package_unpack.hpp"
#include "lib/update/update_download.hpp"
#include "lib/update/update_texts.hpp"

namespace corvalind {
namespace {

// 512 × 1,048,576 = 536,870,912 bytes. The cap also sets how long the download may take, through
// transfer_time_limit.
constexpr std::uint64_t k_package_size_cap = 512ull << 20;
constexpr auto k_startup_check_delay = std::chrono::seconds(10);

// Built at the first call, which the language makes thread-safe, so no start-up order between
// source files matters.
Mutexed<PendingUpdate>& pending_slot() {
    static Mutexed<PendingUpdate> slot;
    return slot;
}

Mutexed<std::optional<UpdaterSettings>>& settings_override() {
    static Mutexed<std::optional<UpdaterSettings>> settings;
    return settings;
}

// True from the moment an install claims its turn until ClearOnExit resets it.
std::atomic<bool> g_installing{false};

// An override replaces the configured settings whole, not field by field. With neither an override
// nor a context the settings are empty, and build_client answers that no endpoint is set.
UpdaterSettings current_settings(const AppHandle& app) {
    if (auto overridden = *settings_override().lock()) return *overridden;
    return app.context ? updater_settings_from_config(app.context->config) : UpdaterSettings{};
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() >= scheme.size() && ascii_bytes_equal_ignoring_case(url.substr(0, scheme.size()), scheme);
}

// The endpoint and key every check and install needs.
struct UpdaterClient {
    std::string endpoint;
    MinisignPublicKey key;
    HttpsOptions https;
};

// Uses the first endpoint alone; later ones are neither tried nor checked. The key is parsed here,
// so a bad key stops a check before anything is fetched.
Result<UpdaterClient> build_client(const AppHandle& app) {
    const UpdaterSettings settings = current_settings(app);
    if (settings.endpoints.empty()) return error(update_text::k_no_endpoint);
    if (!is_https(settings.endpoints.front())) return error(update_text::k_insecure_endpoint);
    auto key = parse_minisign_public_key(settings.pubkey);
    CV_TRY(key);
    return UpdaterClient{settings.endpoints.front(), *key, HttpsOptions{settings.ca_file}};
}

// Does nothing without a shell, and drops the result of sending: a page that misses an event must
// not fail the check or the download.
void emit_update(const AppHandle& app, const nlohmann::ordered_json& payload) {
    if (app.platform.shell) (void)app.shell().emit_to_all("cv:update", payload.dump());
}

// Lowers the flag on every way out of the install, early CV_TRY returns included. It holds a
// reference, so the flag must outlive it.
struct ClearOnExit {
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag = false; }
};

// Removes a file or a folder when the install does not get that far.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(std::filesystem::path path) : m_path(std::move(path)) {}
    ~RemoveUnlessKept() {
        // The error code keeps remove_all from reporting a failure by exception, which would end
        // the process if it left a destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same path a second time, perhaps after the original was told to keep
    // it.
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    void keep() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

// write() may take fewer bytes than asked: of a 10-byte piece with 4 written, the loop goes round
// again with the remaining 6. A signal that interrupts the call before any byte is written just
// repeats it.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        bytes = bytes.subspan(std::size_t(wrote));
    }
    return {};
}

struct DownloadedPackage {
    std::filesystem::path path;
    Blake2b512 hash;
};

// Streams the package into a new private file in `updates/` of the data
// folder, hashing it as it arrives and telling the pages after every piece.
Status download_package(const AppHandle& app, const UpdaterClient& client, const UpdateOffer& offer, int fd,
                        Blake2b512& hash) {
    PrehashState hasher;
    const PieceSink sink = [&](std::span<const std::uint8_t> piece, const DownloadProgress& progress) -> Status {
        // A failed write, such as a full disk, returns from the sink here and ends the transfer
        // with the system's text.
        CV_TRY(write_all(fd, piece));
        hasher.update(piece);
        nlohmann::ordered_json event;
        event["phase"] = "downloading";
        event["version"] = offer.version;
        event["bytes"] = progress.bytes;
        event["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nlohmann::ordered_json(nullptr);
        emit_update(app, event);
        return {};
    };
    CV_TRY(download_to_sink(offer.url, client.https, k_package_size_cap, update_text::k_package_too_large, sink));
    // Reached only after the whole transfer succeeded, so the caller's hash stays as it was when
    // the download fails.
    hash = hasher.finish();
    return {};
}

// Checks that need no network come first: a copy without a tree marker, or a signature made with
// another key, is refused before up to 512 MiB are fetched.
Status install_offer(const AppHandle& app, const UpdaterClient& client, const UpdateOffer& offer) {
    const std::filesystem::path tree = program_dir();
    if (!read_tree_marker(tree)) return error(update_text::k_not_from_package);
    auto signature = parse_minisign_signature(offer.signature);
    CV_TRY(signature);
    CV_TRY(check_signature_key(client.key, *signature));

    const std::filesystem::path updates = data_dir() / "updates";
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, mkostemp below fails and reports
    // it.
    std::filesystem::create_directories(updates, ec);
    // mkostemp writes the chosen name over the X's in this same string, so `name` is the real path
    // afterwards.
    std::string name = (updates / "package-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return error(os_error_text(errno));
    RemoveUnlessKept download_file{std::filesystem::path(name)};
    Blake2b512 hash{};
    // The status is kept rather than tried at once, so that the descriptor is closed after a
    // failed download too.
    Status downloaded = download_package(app, client, offer, fd, hash);
    ::close(fd);
    CV_TRY(downloaded);
    // Must stay ahead of the unpacking, so that an archive whose hash does not fit the signature
    // is not opened.
    CV_TRY(verify_minisign(client.key, *signature, hash));

    auto sibling = make_update_sibling(tree);
    CV_TRY(sibling);
    RemoveUnlessKept new_tree{*sibling};
    CV_TRY(unpack_update_package(name, *sibling));
    // The marker ties the package to the offer: if the manifest announced 1.0.4 and the package
    // holds 1.0.3, or was built for another machine, it is refused while the installed tree is
    // still untouched.
    const auto marker = read_tree_marker(*sibling);
    if (!marker || marker->version != offer.version || marker->platform != update_platform_key() ||
        !tree_has_program(*sibling))
        return error(update_text::k_invalid_package);
    struct stat tree_info {};
    // Gives the new folder the permission bits of the installed one, since it is about to take its
    // place. A failure here does not stop the install.
    if (::stat(tree.c_str(), &tree_info) == 0) ::chmod(sibling->c_str(), tree_info.st_mode & 07777);

    CV_TRY(exchange_folders(tree, *sibling));
    // From here the sibling holds the old tree: removed by the new instance, or swapped back below.
    new_tree.keep();
    // Removed by hand because a successful exec replaces the process and runs no destructors,
    // `download_file`'s included.
    std::filesystem::remove(name, ec);
    remove_unfinished_outputs();
    const std::vector<std::string> args = app.args ? *app.args : std::vector<std::string>{};
    // Comes back only when the new program could not be started.
    Error failed = exec_tree_program(tree, args);
    // After a successful swap back the sibling holds the new tree and can go. If the swap fails,
    // the sibling is still the old tree, so it is left alone.
    if (exchange_folders(tree, *sibling)) std::filesystem::remove_all(*sibling, ec);
    return failed;
}

}  // namespace

// Entries of the wrong type are skipped rather than reported; the first endpoint is thus the first
// string in the list. `ca_file` is not read from the configuration and stays empty.
UpdaterSettings updater_settings_from_config(const AppConfiguration& config) {
    UpdaterSettings settings;
    const auto updater = config.plugin("updater");
    if (!updater || !updater->is_object()) return settings;
    if (auto endpoints = updater->find("endpoints"); endpoints != updater->end() && endpoints->is_array())
        for (const auto& endpoint : *endpoints)
            if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    if (auto pubkey = updater->find("pubkey"); pubkey != updater->end() && pubkey->is_string())
        settings.pubkey = pubkey->get<std::string>();
    return settings;
}

void override_updater_settings(UpdaterSettings settings) { *settings_override().lock() = std::move(settings); }

PendingUpdate pending_update() { return *pending_slot().lock(); }

// Failures return before the slot is touched, so an offer found earlier survives a check that
// could not reach the server. A completed check that finds nothing newer clears it.
Result<std::optional<std::string>> check_for_update(const AppHandle& app) {
    auto client = build_client(app);
    CV_TRY(client);
    const auto body = fetch_small_body(client->endpoint, client->https, k_manifest_size_cap);
    if (!body) return error(update_text::k_bad_manifest);
    const SemanticVersion running = app.context ? app.context->package_info.version : SemanticVersion{};
    auto offer = read_update_manifest(*body, running, update_platform_key());
    CV_TRY(offer);
    if (!*offer) {
        *pending_slot().lock() = std::nullopt;
        return std::optional<std::string>();
    }
    // Copied out before the offer is moved into the slot, as the event and the answer still need
    // them.
    const std::string version = (*offer)->version;
    const std::optional<std::string> note = (*offer)->note;
    *pending_slot().lock() = std::move(*offer);
    // Sent after the slot is filled, so a page that answers the event with an install finds the
    // offer there.
    nlohmann::ordered_json event;
    event["phase"] = "available";
    event["version"] = version;
    event["note"] = note ? nlohmann::ordered_json(*note) : nlohmann::ordered_json(nullptr);
    emit_update(app, event);
    return std::optional<std::string>(version);
}

void spawn_startup_update_check(const AppHandle& app) {
    // Without the configuration record (unit tests' bare handles) there is
    // neither an endpoint nor an installed program to tidy.
    if (!app.context) return;
    init_https_once();
    // The handle is captured by copy because this function returns long before the task ends. The
    // wait holds one pool thread for its 10 seconds.
    run_on_pool([app] {
        remove_replaced_trees(program_dir());
        std::this_thread::sleep_for(k_startup_check_delay);
        (void)check_for_update(app);
    });
}

Result<std::optional<std::string>> check_update_task(const AppHandle& app) { return check_for_update(app); }

Status install_update_task(const AppHandle& app) {
    // A copy, so a check that replaces the slot meanwhile does not change the install under way.
    const PendingUpdate offer = pending_update();
    if (!offer) return error(update_text::k_nothing_pending);
    // exchange returns the former value: the first caller gets false and goes on, a second gets
    // true and leaves. It leaves before the guard below exists, so it cannot lower the flag of the
    // install still running.
    if (g_installing.exchange(true)) return error(update_text::k_already_installing);
    ClearOnExit clear{g_installing};
    auto client = build_client(app);
    CV_TRY(client);
    return install_offer(app, *client, *offer);
}

}  // namespace corvalind
