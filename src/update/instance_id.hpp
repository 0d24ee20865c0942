#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// The canonical lower-case hyphenated text of a UUID written as 32 hexadecimal digits, in the
// hyphenated 8-4-4-4-12 form, that form in braces, or after "urn:uuid:"; either letter case.
std::optional<std::string> canonical_uuid_text(std::string_view text);

// A random version 4 UUID (RFC 4122 variant) from 16 random bytes, in canonical text.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);

// The identifier this installation reports: the UUID in `instance-id` of the data directory,
// read as it stands; when that is missing or not a UUID, a new one, written through
// `.instance-id.tmp` and a rename. Write failures are ignored: the new identifier serves
// this process either way.
std::string instance_identifier(const std::filesystem::path& data_dir);

}  // namespace karvo
