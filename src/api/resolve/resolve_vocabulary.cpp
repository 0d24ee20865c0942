/*
 * Builds the query words for one resolve request and keeps at most sixteen built sets in a
 * process-wide cache guarded by one mutex. A key records what the words depend on: the data
 * directory, the stored locale row's id and revision, the accept-language text, and a stat stamp
 * of every locale pack. request_vocabulary builds the key on every call, so the directory walk and
 * the stats always run, and only the loading and parsing of the locale is skipped on a hit. The
 * lock is not held while a missing vocabulary is built.
 */
#include "src/api/resolve/resolve_vocabulary.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/startpage/locale_library.hpp"
#include "src/startpage/locale_vocabulary.hpp"

namespace karvo {
namespace {

// Building the words reads and parses a locale pack and the built-in one, which costs more
// than ranking; the words are kept for as long as nothing they were built from changes.
struct FileStamp {
    std::string path;
    // Stays zero, as size and inode do, when stat fails, so two missing files compare equal.
    std::int64_t modified_ns = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// Compared member by member: a pack's changed time, size or inode, or a folder added, removed or
// listed in another order, gives a new key.
struct VocabularyKey {
    std::string data_dir;
    // Locale id and revision of the stored row; empty when no row is read.
    std::optional<std::pair<std::string, std::uint64_t>> choice;
    std::optional<std::string> accept_language;
    std::vector<FileStamp> packs;  // every locales/*/locale.json, in directory order
    bool operator==(const VocabularyKey&) const = default;
};

struct CachedVocabulary {
    VocabularyKey key;
    core::ResolveVocabulary vocabulary;
};

// At most this many keys are kept; the oldest is dropped first.
constexpr std::size_t kCachedVocabularies = 16;

std::mutex cache_lock;
std::vector<CachedVocabulary> cache;  // newest last

// A folder that cannot be opened stops the walk and gives the stamps gathered so far, possibly
// none. Every entry gets a stamp, whether or not it holds a locale.json.
std::vector<FileStamp> pack_stamps(const std::filesystem::path& folder) {
    std::vector<FileStamp> stamps;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        FileStamp stamp{(it->path() / "locale.json").string()};
        struct stat info {};
        // A failed stat keeps the entry with zeros rather than skipping it, so a file appearing
        // later still changes the key.
        if (::stat(stamp.path.c_str(), &info) == 0) {
            // Seconds and nanoseconds joined into one count: 2 s and 500 ns give 2000000500.
            stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                info.st_mtim.tv_nsec;
            stamp.size = static_cast<std::int64_t>(info.st_size);
            stamp.inode = static_cast<std::uint64_t>(info.st_ino);
        }
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

VocabularyKey vocabulary_key(AppearanceStore& store,
                             std::optional<std::string_view> accept_language) {
    VocabularyKey key;
    key.data_dir = store.data_dir.string();
    // A changed revision misses the cache even when the locale id stays the same.
    if (auto row = read_locale_row(store)) key.choice.emplace(row->locale_id, row->revision);
    if (accept_language) key.accept_language.emplace(*accept_language);
    key.packs = pack_stamps(store.data_dir / "locales");
    return key;
}

}  // namespace

core::ResolveVocabulary request_vocabulary(AppearanceStore& store,
                                           std::optional<std::string_view> accept_language) {
    VocabularyKey key = vocabulary_key(store, accept_language);
    {
        std::scoped_lock lock(cache_lock);
        for (const CachedVocabulary& cached : cache) {
            // Returned by copy, so the caller's words outlive any later eviction.
            if (cached.key == key) return cached.vocabulary;
        }
    }
    // Built without the lock, so other requests wait only for the lookup; two requests with one
    // key may both build it and each append a copy.
    core::ResolveVocabulary vocabulary = locale_vocabulary(load_locale(store, accept_language));
    std::scoped_lock lock(cache_lock);
    // The front is the oldest entry, since new ones are pushed at the back.
    if (cache.size() >= kCachedVocabularies) cache.erase(cache.begin());
    cache.push_back({std::move(key), vocabulary});
    return vocabulary;
}

}  // namespace karvo
