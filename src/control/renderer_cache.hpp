/*
 * Keeps parsed renderer descriptions and SCPD action lists in two string-keyed maps, each guarded
 * by its own mutex. Freshness is judged against a steady_clock time that the caller passes in.
 * Readers get shared pointers to const values, so a value they hold stays alive after its entry is
 * replaced or forgotten.
 */
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace karvo {

struct RendererService {
    std::string service_type;
    std::string control_url;
    std::optional<std::string> scpd_url;
    friend bool operator==(const RendererService&, const RendererService&) = default;
};

struct RendererTrack {
    std::string id;
    std::string url;
    friend bool operator==(const RendererTrack&, const RendererTrack&) = default;
};

struct RendererDescription {
    std::string udn;
    std::optional<RendererService> av_transport;
    std::optional<RendererService> rendering_control;
    std::vector<RendererTrack> tracks;
};

// A map of fetched documents, each used while younger than 60 whole seconds.
template <class Value>
struct FreshCache {
    // The fetch time that the 60-second test measures from, and the shared value itself.
    struct Entry {
        std::chrono::steady_clock::time_point fetched;
        std::shared_ptr<const Value> value;
    };
    std::mutex lock;
    std::map<std::string, Entry> entries;

    std::shared_ptr<const Value> young(const std::string& key,
                                       std::chrono::steady_clock::time_point now) {
        std::scoped_lock held(lock);
        const auto found = entries.find(key);
        if (found == entries.end()) return nullptr;
        // The age is truncated to whole seconds: 59.9 s becomes 59 and is still served, while 60.0
        // s is not.
        const auto age =
            std::chrono::duration_cast<std::chrono::seconds>(now - found->second.fetched);
        // A stale entry is not erased here; it stays until store overwrites it or forget removes
        // it.
        if (age >= std::chrono::seconds(60)) return nullptr;
        return found->second.value;
    }
    void store(const std::string& key, std::chrono::steady_clock::time_point now,
               std::shared_ptr<const Value> value) {
        std::scoped_lock held(lock);
        // Storing again replaces both the value and its fetch time, restarting its 60 seconds.
        entries.insert_or_assign(key, Entry{now, std::move(value)});
    }
    void forget(const std::string& key) {
        std::scoped_lock held(lock);
        entries.erase(key);
    }
};

// The descriptions by location, the SCPD action lists by "scpd:{url}".
struct RendererCaches {
    FreshCache<RendererDescription> descriptions;
    FreshCache<std::vector<std::string>> scpd_actions;
};

}  // namespace karvo
