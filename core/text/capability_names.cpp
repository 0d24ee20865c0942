/*
 * Maps each capability kind to a short fixed display name.
 */
#include "core/text/capability_names.hpp"

namespace karvo::core {

std::string_view default_capability_name(CapabilityKind kind) {
    switch (kind) {
        case CapabilityKind::Administration:
            return "Administration";
        case CapabilityKind::FileAccess:
            return "Files";
        case CapabilityKind::RemoteShell:
            return "SSH";
        case CapabilityKind::RemoteDesktop:
            return "Desktop";
        case CapabilityKind::MediaAccess:
            return "Media";
        case CapabilityKind::MediaPlayback:
            return "Playback";
        case CapabilityKind::Printing:
            return "Printer";
        case CapabilityKind::Camera:
            return "Camera";
        case CapabilityKind::Application:
            return "Application";
        case CapabilityKind::Unknown:
            return "Service";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    // It falls back to the same name as Unknown.
    return "Service";
}

}  // namespace karvo::core
