/*
 * Keeps decoded pictures and their layouts in one process-wide list, each entry tied to a file's
 * identity as stat reports it. A lookup builds the key, searches under the mutex and, on a miss,
 * decodes with the mutex released, then stores the result and trims the list. Capped copies are
 * made from the full picture and live in the same entry. Pictures are handed out as shared
 * pointers to const, so eviction or clearing never takes one from a caller still holding it.
 */
#include "imagefx/picture_cache.hpp"

#include <sys/stat.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "convert/image_load.hpp"
#include "imagefx/longer_side_cap.hpp"

namespace corvalind {

namespace {

// A 24-megapixel photo is 72 MB decoded: a few files with their capped
// copies fit, a stream of huge pictures does not grow the process.
constexpr std::size_t k_max_files = 4;
constexpr std::size_t k_max_bytes = std::size_t(1) << 30;

struct FileKey {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2'000'000'005, so two writes within
    // the same second can still differ.
    std::int64_t mtime_ns = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

std::optional<FileKey> key_of(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so the key describes the linked file. A missing or non-regular file gets
    // no key, and callers then go past the cache.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileKey{path.native(), st.st_dev, st.st_ino, st.st_size,
                   std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct Entry {
    FileKey key;
    // Can be set while `full` is empty: a reduced decode tells only the layout, and trim() may
    // drop the pictures but leave this.
    std::optional<PixelLayout> layout;
    SharedPicture full;
    std::map<std::uint32_t, SharedPicture> capped;

    std::size_t bytes() const {
        std::size_t n = full ? full->samples.size() : 0;
        for (const auto& [limit, picture] : capped) n += picture->samples.size();
        return n;
    }
};

struct Cache {
    std::mutex mutex;
    std::list<Entry> entries;  // most recently used first
    // Atomic because decode_full counts without holding the mutex.
    std::atomic<std::uint64_t> decodes{0};

    // The entry for the key, moved to the front; stale entries of the path go.
    Entry& touch(const FileKey& key) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->key == key) {
                entries.splice(entries.begin(), entries, it);
                return entries.front();
            }
            it = it->key.path == key.path ? entries.erase(it) : std::next(it);
        }
        entries.push_front(Entry{key, {}, {}, {}});
        return entries.front();
    }

    // The pointer holds only under the mutex; once it is released, another thread may trim or
    // clear the entry away.
    Entry* find(const FileKey& key) {
        for (auto& e : entries)
            if (e.key == key) return &e;
        return nullptr;
    }

    // Older entries go first; the newest stays even alone over the budget
    // only while it is under it, else its pictures are dropped too.
    void trim() {
        while (entries.size() > k_max_files) entries.pop_back();
        std::size_t total = 0;
        for (const auto& e : entries) total += e.bytes();
        while (total > k_max_bytes && entries.size() > 1) {
            total -= entries.back().bytes();
            entries.pop_back();
        }
        if (total > k_max_bytes && !entries.empty()) {
            // One entry alone is over the budget. Its key and layout stay, so a layout query still
            // needs no decode.
            entries.front().full.reset();
            entries.front().capped.clear();
        }
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

Result<SharedPicture> decode_full(const std::filesystem::path& path) {
    // Counted before the load, so a failed decode counts too.
    cache().decodes.fetch_add(1);
    auto picture = CV_TRY(load_image_any(path));
    return SharedPicture(std::make_shared<const Picture>(std::move(picture)));
}

}  // namespace

Result<SharedPicture> cached_full_picture(const std::filesystem::path& path) {
    const auto key = key_of(path);
    if (!key) return decode_full(path);  // the loader's own text for a missing or odd file
    {
        std::lock_guard lock(cache().mutex);
        if (Entry* e = cache().find(*key); e && e->full) return e->full;
    }
    // The lock must be gone by now: remember_decoded_picture takes the same non-recursive mutex,
    // and a slow decode would hold up other threads. Two threads that miss together both decode.
    auto full = decode_full(path);
    if (!full) return full;
    remember_decoded_picture(path, (*full)->layout, *full);
    return full;
}

Result<SharedPicture> cached_capped_picture(const std::filesystem::path& path, std::uint32_t limit) {
    const auto key = key_of(path);
    if (key) {
        std::lock_guard lock(cache().mutex);
        if (Entry* e = cache().find(*key)) {
            if (auto it = e->capped.find(limit); it != e->capped.end()) return it->second;
        }
    }
    auto full = cached_full_picture(path);
    if (!full) return full;
    const Picture& picture = **full;
    const CappedSize size = longer_side_cap_size(picture.width, picture.height, limit);
    // A picture already within the cap is shared as it is; stored as a capped copy too, its bytes
    // would count twice in trim().
    if (size == CappedSize{picture.width, picture.height}) return full;
    SharedPicture capped = std::make_shared<const Picture>(cap_longer_side(picture, limit));
    if (key) {
        std::lock_guard lock(cache().mutex);
        cache().touch(*key).capped[limit] = capped;
        cache().trim();
    }
    return capped;
}

Result<PixelLayout> cached_picture_layout(const std::filesystem::path& path) {
    if (const auto key = key_of(path)) {
        std::lock_guard lock(cache().mutex);
        if (Entry* e = cache().find(*key); e && e->layout) return *e->layout;
    }
    auto full = CV_TRY(cached_full_picture(path));
    return full->layout;
}

void remember_decoded_picture(const std::filesystem::path& path, PixelLayout layout, SharedPicture full) {
    const auto key = key_of(path);
    if (!key) return;
    std::lock_guard lock(cache().mutex);
    Entry& e = cache().touch(*key);
    e.layout = layout;
    // Without a picture, one stored earlier stays in place.
    if (full) e.full = std::move(full);
    cache().trim();
}

void clear_picture_cache() {
    std::lock_guard lock(cache().mutex);
    cache().entries.clear();
}

std::uint64_t picture_cache_decode_count() { return cache().decodes.load(); }

}  // namespace corvalind
