#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

namespace karvo::core {

// A locale's locale.json. The values of "strings" and "queries" are not typed here: the
// locale check decides what they must hold.
struct LocaleFile {
    std::string id;
    std::string name;
    std::map<std::string, nlohmann::json> strings;
    std::map<std::string, nlohmann::json> queries;

    friend bool operator==(const LocaleFile&, const LocaleFile&) = default;
};

// Unknown keys are refused; a key repeated inside "strings" or "queries" keeps its later value.
json::Result<LocaleFile> deserialize_locale_file(std::string_view text);

}  // namespace karvo::core
