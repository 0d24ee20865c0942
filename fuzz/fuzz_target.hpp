#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Declares the entry of one fuzz target. Built with libFuzzer it is the engine's entry point;
// otherwise it joins a table that the replay runner looks up by name, so one ordinary
// executable runs every target's committed inputs without a fuzzing engine.
#ifdef KARVO_LIBFUZZER
#define KARVO_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
namespace karvo::fuzz {
using Entry = int (*)(const std::uint8_t*, std::size_t);
bool register_target(std::string_view name, Entry entry);
}  // namespace karvo::fuzz
#define KARVO_FUZZ_TARGET(name)                                               \
    static int karvo_fuzz_##name(const std::uint8_t* data, std::size_t size); \
    [[maybe_unused]] static const bool karvo_fuzz_registered_##name =         \
        karvo::fuzz::register_target(#name, karvo_fuzz_##name);               \
    static int karvo_fuzz_##name(const std::uint8_t* data, std::size_t size)
#endif

namespace karvo::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace karvo::fuzz
