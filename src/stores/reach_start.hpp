#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/codecs/reach_file.hpp"

namespace karvo {

// The reachability records kept in reach.json, behind their lock. Start-up only keeps them;
// the reachability probe owns their fields.
struct ReachStore {
    std::mutex lock;
    std::filesystem::path path;
    std::map<std::string, core::ReachRecord> records;  // by record key
};

// The records of a reach.json text; none when the text does not decode (one bad record loses
// them all).
std::map<std::string, core::ReachRecord> parse_reach_records(const std::string& text);

// Reads reach.json of the data directory once; a missing or damaged file gives no records.
std::shared_ptr<ReachStore> load_reach_store(const std::filesystem::path& data_dir);

}  // namespace karvo
