#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

namespace karvo {

// Raises the soft limit on open descriptors to the hard limit, so that many connections at
// once (each a descriptor) do not run the server out of them. Gives the soft limit in force
// afterwards.
std::expected<std::uint64_t, std::error_code> raise_descriptor_limit();

}  // namespace karvo
