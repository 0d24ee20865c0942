#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace karvo::testing {

// The archive with the central header of `name` declaring `declared` uncompressed bytes; the
// checksum stays that of the real data, so only the size lies.
inline std::string declaring(std::string archive, std::string_view name, std::uint32_t declared) {
    for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos;
         at = archive.find("PK\x01\x02", at + 4)) {
        if (archive.compare(at + 46, name.size(), name) != 0) continue;
        for (int i = 0; i < 4; ++i) archive[at + 24 + i] = static_cast<char>(declared >> (8 * i));
    }
    return archive;
}

}  // namespace karvo::testing
