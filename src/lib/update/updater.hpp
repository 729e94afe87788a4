#pragma once
// Update check and install. A check fetches the manifest and keeps a newer
// offer in the process-wide slot `PendingUpdate`; installing downloads that
// offer's package, checks its minisign signature, unpacks it beside the
// installed tree, exchanges the two and runs the new program in this
// process. The pages hear `cv:update`: {"phase":"available","version","note"}
// before a check that found an update answers, and
// {"phase":"downloading","version","bytes","total"} after every piece of the
// download. The slot's mutex is never held over the network.

#include <optional>
#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "lib/update/update_manifest.hpp"

namespace corvalind {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // the manifest's URL
    std::string pubkey;  // base64 of the minisign `.pub` file
    std::string ca_file;  // PEM trusted instead of the system store; empty: the system store
};

// The updater block of the configuration record.
UpdaterSettings updater_settings_from_config(const AppConfiguration& config);

// Replaces the configured settings for the rest of the run; the update
// testbed calls it before setup. The product never does.
void override_updater_settings(UpdaterSettings settings);

// The update the last successful check found, or nothing.
using PendingUpdate = std::optional<UpdateOffer>;

// The slot's content, copied under its mutex.
PendingUpdate pending_update();

// The new version, nothing when none is offered, or the failure text; the
// slot is replaced only by a check that completes.
Result<std::optional<std::string>> check_for_update(const AppHandle& app);

// Removes trees replaced by an earlier update, then checks once after
// 10 seconds and drops the result; returns at once.
void spawn_startup_update_check(const AppHandle& app);

Result<std::optional<std::string>> check_update_task(const AppHandle& app);

// Returns only on failure: a successful install runs the new program in
// this process.
Status install_update_task(const AppHandle& app);

}  // namespace corvalind
