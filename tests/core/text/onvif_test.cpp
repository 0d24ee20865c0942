#include "core/text/onvif.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {
const std::string kName = "onvif://www.onvif.org/name/";
const std::string kType = "onvif://www.onvif.org/type/";
const std::string kNvt = "http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter";
}  // namespace

TEST(Onvif, ScopeValue) {
    struct Case {
        std::vector<std::string> scopes;
        std::optional<std::string> out;
    };
    const std::vector<Case> cases = {
        {{kName + "Front_Door%20Cam"}, "Front Door Cam"},
        {{kType + "video_encoder", kName + "Cam"}, "Cam"},
        {{kName + std::string(129, 'a'), kName + "__", kName + "Next"}, "Next"},
        {{kName + std::string(128, 'a')}, std::string(128, 'a')},
        {{kName + "100%zz%4"}, "100%zz%4"},
        {{kName + "%C3"}, "\uFFFD"},
        {{kName + "B%C3%BCro%e2%80%8a_"}, "Büro"},  // a decoded U+200A hair space is trimmed
        {{"ONVIF://www.onvif.org/name/Cam"}, std::nullopt},
        {{kName}, std::nullopt},
        {{"onvif://www.onvif.org/hardware/X1"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onvif_scope_value(c.scopes, "name"), c.out) << c.scopes.front();
    }
    const std::vector<std::string> hw = {"onvif://www.onvif.org/hardware/X1"};
    EXPECT_EQ(onvif_scope_value(hw, "hardware"), "X1");
}

TEST(Onvif, IsOnvifCamera) {
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> scopes;
        bool out;
    };
    const std::vector<Case> cases = {
        {{kNvt}, {}, true},
        {{"http://www.onvif.org/ver10/network/wsdl#x#NetworkVideoTransmitter"}, {}, true},
        {{"http://www.onvif.org/ver10/network/wsdl#networkvideotransmitter"}, {}, false},
        {{"http://www.onvif.org/ver10/device/wsdl#NetworkVideoTransmitter"}, {}, false},
        {{"dn:NetworkVideoTransmitter"}, {}, false},
        {{}, {kType + "Network_Video_Transmitter"}, true},
        {{}, {kType + "ptz"}, true},
        {{}, {"onvif://www.onvif.org/Type/video_encoder"}, true},
        {{}, {kType + "NetworkVideoTransmitter"}, true},
        {{}, {kType + "audio_encoder", kName + "ptz"}, false},
        {{}, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_onvif_camera(c.types, c.scopes), c.out)
            << (c.types.empty() ? "" : c.types.front())
            << (c.scopes.empty() ? "" : c.scopes.front());
    }
}
