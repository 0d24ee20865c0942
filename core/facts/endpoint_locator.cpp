/*
 * Every value other than Hostname, Ip included, yields "ip".
 */
#include "core/facts/endpoint_locator.hpp"

namespace karvo::core {

std::string_view stored_text(EndpointLocator v) {
    return v == EndpointLocator::Hostname ? "hostname" : "ip";
}

}  // namespace karvo::core
