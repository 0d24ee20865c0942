/*
 * Builds the lines printed at start-up and decides, from environment flags, whether an update
 * check runs and against which release base. plan_update_check holds the rules on plain values,
 * and plan_update_check_from_env feeds it the two environment variables.
 */
#include "src/app/banner.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {

namespace {

std::optional<std::string_view> env_value(const char* name) {
    // getenv gives null for an unset variable. The view points into the environment, so it is
    // valid only while that variable is left unchanged.
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    return std::string_view(raw);
}


}  // namespace

std::string banner_text(std::string_view version, const std::filesystem::path& data_dir,
                        std::span<const boost::asio::ip::address_v4> local_ipv4,
                        const ListenAddress& bind) {
    std::string text = fmt::format("KARVO {}\n\ndata {}\n", version, data_dir.string());
    for (const auto& address : local_ipv4) {
        text += fmt::format("http://{}:{}\n", address.to_string(), bind.port);
    }
    // This fallback applies only when no local address was found. A wildcard or loopback bind
    // prints no URL at all.
    if (local_ipv4.empty() && bind.address.is_v4() && !bind.address.is_unspecified() &&
        !bind.address.is_loopback()) {
        text += fmt::format("http://{}:{}\n", bind.address.to_string(), bind.port);
    }
    text += "\nDiscovering environment...\n\n";
    return text;
}

std::string discover_line() {
    return fmt::format("discover {}\n", fmt::join(kDiscoverySourceNames, ", "));
}

bool env_flag_off(std::optional<std::string_view> value) {
    // Unset or invalid UTF-8 counts as not off, so the check stays on.
    if (!value || !core::is_valid_utf8(*value)) return false;
    const std::string flag = core::ascii_lowercase(core::trim_white_space(*value));
    return flag == "0" || flag == "no" || flag == "off" || flag == "false";
}

bool env_flag_off(const char* name) {
    return env_flag_off(env_value(name));
}

UpdateCheckPlan plan_update_check(std::optional<std::string_view> update_check,
                                  std::optional<std::string_view> release_base) {
    if (env_flag_off(update_check)) return {std::nullopt, "update check off\n"};
    std::string_view base;
    if (release_base && core::is_valid_utf8(*release_base)) {
        base = core::trim_white_space(*release_base);
    }
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string chosen(base.empty() ? kDefaultReleaseBase : base);
    std::string line = fmt::format("update check {}/latest/version\n", chosen);
    return {std::move(chosen), std::move(line)};
}

UpdateCheckPlan plan_update_check_from_env() {
    // Passing "off" makes plan_update_check report the check as off without reading
    // KARVO_RELEASE_BASE.
    if (env_flag_off("KARVO_UPDATE_CHECK")) return plan_update_check("off", std::nullopt);
    return plan_update_check(std::nullopt, env_value("KARVO_RELEASE_BASE"));
}

}  // namespace karvo
