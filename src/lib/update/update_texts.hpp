/*
 * Fixed wording that the updater's checks and installs return as their errors, kept in one place
 * so that the same failure reads the same wherever it arises.
 */
#pragma once
// The updater's failure texts, as the dashboard shows them. Network failures
// are enclosed in backquotes, the form every download failure takes.

namespace corvalind::update_text {

inline constexpr const char* k_no_endpoint = "Updater does not have any endpoints set.";
inline constexpr const char* k_insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
// Serves two cases: the manifest could not be fetched, and its body arrived but was malformed.
inline constexpr const char* k_bad_manifest = "Could not fetch a valid release JSON from the remote";
inline constexpr const char* k_verification_failed = "The signature verification failed";
inline constexpr const char* k_different_key = "The signature was created with a different key than the one provided";
// Returned when the unpacked tree has no marker, has no program, or names another version or
// platform than expected.
inline constexpr const char* k_invalid_package = "invalid updater binary format";
inline constexpr const char* k_nothing_pending = "No update is pending. Check for updates again.";
inline constexpr const char* k_already_installing = "An update is already being installed.";
inline constexpr const char* k_invalid_pubkey = "The configured updater public key is not valid.";
inline constexpr const char* k_not_from_package =
    "This copy of Corvalind was not installed from a package and cannot update itself.";
// The figure repeats `k_package_size_cap` in updater.cpp; change both together.
inline constexpr const char* k_package_too_large = "`Download request failed: the package is larger than 512 MiB`";

}  // namespace corvalind::update_text
