#pragma once

#include <cstdint>
#include <string_view>

namespace karvo {

// SipHash-1-3 of the bytes under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1);

}  // namespace karvo
