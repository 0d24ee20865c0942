/*
 * Fakes a UPnP media renderer: one handler serves the description, two SCPDs and SOAP control on
 * /avt and /rc, all from a RendererModel shared with the test under a mutex. SOAP actions read and
 * change that model, so the effects of Play, Stop, Pause, SetAVTransportURI, SetVolume and SetMute
 * show in later Get actions and in state(). The mode flags swap a single response for a failing or
 * awkward one.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tests/src/control/fake_device.hpp"

namespace karvo::testing {

// A media renderer: description with tracks, two SCPDs and SOAP actions over a small transport
// state machine. Modes change one behaviour each.
struct RendererModel {
    std::string udn = "uuid:RENDERER-1";
    std::string transport_state = "STOPPED";
    std::string current_uri = "http://10.0.0.9/a.mp3";
    std::string current_metadata;
    // Comma-separated text returned as is by GetCurrentTransportActions.
    std::string actions_list = "Play,Stop";
    int volume = 42;
    bool mute = false;
    bool chunked = false;
    int fault = 0;           // every SOAP action answers this UPnP fault (401, 701, 402)
    std::string fault_only;  // when set, only this action faults
    bool keep_open = false;  // hold the connection after the reply
    bool oversize = false;   // a description one byte over the limit
    bool redirect = false;   // the description answers 302
    bool dtd = false;
    bool rendering_control = true;
};

// Wraps children in an element named after the action plus Response. Actions that only change
// state pass empty children.
inline std::string soap_ok(const std::string& action, const std::string& children) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
           "envelope/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:x\">" + children + "</u:" + action +
           "Response></s:Body></s:Envelope>";
}

// Carries the code in errorCode under UPnPError. Callers send it with status 500.
inline std::string soap_fault(int code) {
    return "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>" + std::to_string(code) +
           "</errorCode><errorDescription>no</errorDescription></UPnPError></detail></s:Fault>"
           "</s:Body></s:Envelope>";
}

class FakeRenderer {
  public:
    explicit FakeRenderer(const char* address = "127.0.0.1")
        : model_(std::make_shared<Model>()),
          device_([model = model_](const DeviceRequest& r) { return answer(*model, r); }, address) {
    }

    std::string base() const { return device_.base(); }
    std::string location() const { return device_.base() + "/desc.xml"; }
    std::vector<DeviceRequest> requests() const { return device_.requests(); }
    std::vector<std::string> lines() const { return device_.lines(); }
    // The SOAP actions received, in order.
    std::vector<std::string> soap_actions() const {
        std::vector<std::string> out;
        for (const auto& r : device_.requests()) {
            // Requests without the exact upper-case SOAPACTION header are skipped. The action name
            // is the text between # and the closing quote.
            const auto at = r.head.find("SOAPACTION: \"");
            if (at == std::string::npos) continue;
            const auto hash = r.head.find('#', at);
            out.push_back(r.head.substr(hash + 1, r.head.find('"', hash) - hash - 1));
        }
        return out;
    }
    template <class F>
    void change(F f) {
        std::scoped_lock lock(model_->lock);
        f(model_->state);
    }
    // Returns a copy taken under the lock, so tests can read it while the device thread keeps
    // answering.
    RendererModel state() const {
        std::scoped_lock lock(model_->lock);
        return model_->state;
    }

  private:
    struct Model {
        std::mutex lock;
        RendererModel state;
    };

    static std::string description(const RendererModel& m) {
        std::string rc;
        // Without rendering_control the description lists only AVTransport, though /rc.xml and /rc
        // still answer.
        if (m.rendering_control) {
            rc = "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1"
                 "</serviceType><controlURL>/rc</controlURL><SCPDURL>/rc.xml</SCPDURL></service>";
        }
        // The tracks quote their id attributes in different ways and one holds an escaped
        // ampersand, giving a parser both quote styles and an entity.
        return std::string(m.dtd ? "<!DOCTYPE root>" : "") +
               "<root><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1"
               "</deviceType><UDN>" +
               m.udn +
               "</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:"
               "AVTransport:1</serviceType><controlURL>/avt</controlURL><SCPDURL>/avt.xml"
               "</SCPDURL></service>" +
               rc +
               "</serviceList><trackList><track id=\"t1\">/media/one.mp3</track>"
               "<track x:id='t&amp;2'>/media/two.mp3</track></trackList></device></root>";
    }

    static std::string scpd(const std::string& names) {
        std::string body = "<scpd><actionList>";
        std::size_t at = 0;
        // Splits on commas and keeps empty names. For Play,Stop it yields Play, then Stop, then at
        // becomes 10 and the loop ends. A trailing comma or an empty list adds one empty action.
        while (at <= names.size()) {
            auto end = names.find(',', at);
            if (end == std::string::npos) end = names.size();
            body += "<action><name>" + names.substr(at, end - at) + "</name></action>";
            at = end + 1;
        }
        return body + "</actionList></scpd>";
    }

    static std::string arg(const DeviceRequest& r, const std::string& name) {
        const auto a = r.body.find("<" + name + ">");
        if (a == std::string::npos) return "";
        // Takes the text between the first opening tag and the first closing tag of that name. A
        // missing tag gives an empty string.
        const auto start = a + name.size() + 2;
        return r.body.substr(start, r.body.find("</" + name + ">") - start);
    }

    static std::string soap(RendererModel& m, const DeviceRequest& r) {
        const auto at = r.head.find("SOAPACTION: \"");
        const auto hash = r.head.find('#', at);
        const std::string action = r.head.substr(hash + 1, r.head.find('"', hash) - hash - 1);
        // fault applies to every action unless fault_only names one. It is sent with status 500
        // before any state changes.
        if (m.fault != 0 && (m.fault_only.empty() || m.fault_only == action)) {
            return http_reply(500, soap_fault(m.fault));
        }
        std::string children;
        if (action == "GetTransportInfo") {
            children = "<CurrentTransportState>" + m.transport_state + "</CurrentTransportState>";
        } else if (action == "GetCurrentTransportActions") {
            children = "<Actions>" + m.actions_list + "</Actions>";
        } else if (action == "GetMediaInfo" || action == "GetPositionInfo") {
            children = "<CurrentURI>" + m.current_uri + "</CurrentURI><CurrentURIMetaData>" +
                       m.current_metadata + "</CurrentURIMetaData>";
        } else if (action == "GetVolume") {
            children = "<CurrentVolume>" + std::to_string(m.volume) + "</CurrentVolume>";
        } else if (action == "GetMute") {
            children = std::string("<CurrentMute>") + (m.mute ? "1" : "0") + "</CurrentMute>";
        } else if (action == "Play") {
            m.transport_state = "PLAYING";
        } else if (action == "Stop") {
            m.transport_state = "STOPPED";
        } else if (action == "Pause") {
            m.transport_state = "PAUSED_PLAYBACK";
        } else if (action == "SetAVTransportURI") {
            m.current_uri = arg(r, "CurrentURI");
        } else if (action == "SetVolume") {
            m.volume = std::stoi(arg(r, "DesiredVolume"));
        } else if (action == "SetMute") {
            m.mute = arg(r, "DesiredMute") == "1";
        } else {
            // Actions outside this list answer fault 401.
            return http_reply(500, soap_fault(401));
        }
        return http_reply(200, soap_ok(action, children));
    }

    static DeviceAnswer answer(Model& model, const DeviceRequest& r) {
        std::scoped_lock lock(model.lock);
        RendererModel& m = model.state;
        const std::string path = r.path();
        DeviceAnswer out;
        // keep_open holds every response for 6.5 s, not only SOAP ones, which also delays the next
        // request to this device.
        out.hold = m.keep_open ? std::chrono::milliseconds(6500) : std::chrono::milliseconds(0);
        if (path == "/desc.xml") {
            if (m.redirect) {
                // The redirect points at port 1 on loopback.
                out.bytes = http_reply(302, "", "Location: http://127.0.0.1:1/desc.xml\r\n");
            } else if (m.oversize) {
                const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
                // The whole reply, head included, is 262145 bytes, which is 2^18 plus one.
                out.bytes = head + std::string(262145 - head.size(), ' ');
            } else if (m.chunked) {
                const std::string body = description(m);
                const std::size_t half = body.size() / 2;
                char size1[32];
                char size2[32];
                // The first chunk size is lower-case hex with an extension and the second is
                // upper-case hex. For example, a 600-byte description gives 12c;ext=1 and 12C.
                std::snprintf(size1, sizeof size1, "%zx;ext=1", half);
                std::snprintf(size2, sizeof size2, "%zX", body.size() - half);
                out.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            std::string(size1) + "\r\n" + body.substr(0, half) + "\r\n" + size2 +
                            "\r\n" + body.substr(half) + "\r\n0\r\n\r\n";
            } else {
                out.bytes = http_reply(200, description(m));
            }
        } else if (path == "/avt.xml") {
            out.bytes = http_reply(200, scpd("SetAVTransportURI,Play,Stop,Pause,GetTransportInfo"));
        } else if (path == "/rc.xml") {
            out.bytes = http_reply(200, scpd("SetVolume,GetVolume,SetMute,GetMute"));
        } else if (path == "/avt" || path == "/rc") {
            out.bytes = soap(m, r);
        } else {
            // Unknown paths get 404 with an empty body.
            out.bytes = http_reply(404, "");
        }
        return out;
    }

    std::shared_ptr<Model> model_;
    FakeDevice device_;
};

}  // namespace karvo::testing
