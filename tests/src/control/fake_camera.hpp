/*
 * Serves a fake ONVIF camera on loopback: a FakeDevice hands each request to answer, which picks a
 * canned SOAP 1.2 reply by searching the request body for an operation element. Tests edit the
 * shared CameraModel through change while the device thread reads it. Both take the model's mutex,
 * so a failure status or other URLs take effect from the next request on.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tests/src/control/fake_device.hpp"

namespace karvo::testing {

struct CameraModel {
    int fail_status = 0;      // every call answers this status with `fail_body`
    std::string fail_body;    // e.g. a fault with ter:NotAuthorized
    std::string media_xaddr;  // default: this device's own /onvif/media
    std::string profiles = "<trt:Profiles token=\"main\" fixed=\"true\"></trt:Profiles>";
    std::string stream_uri;  // default: rtsp on this device's host
};

// A camera: device and media services over SOAP 1.2.
class FakeCamera {
  public:
    // host_ is declared before device_, so it is set before the device thread can call answer,
    // which reads host_ and media_url().
    explicit FakeCamera(const char* address = "127.0.0.1")
        : model_(std::make_shared<Model>()),
          host_(address),
          device_([model = model_, this](const DeviceRequest& r) { return answer(*model, r); },
                  address) {}

    std::string device_url() const { return device_.base() + "/onvif/device_service"; }
    std::string media_url() const { return device_.base() + "/onvif/media"; }
    std::string host() const { return host_; }
    std::vector<DeviceRequest> requests() const { return device_.requests(); }
    template <class F>
    void change(F f) {
        std::scoped_lock lock(model_->lock);
        f(model_->state);
    }

  private:
    struct Model {
        std::mutex lock;
        CameraModel state;
    };

    static std::string envelope(const std::string& body) {
        return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/"
               "soap-envelope\"><env:Body>" +
               body + "</env:Body></env:Envelope>";
    }

    DeviceAnswer answer(Model& model, const DeviceRequest& r) const {
        std::scoped_lock lock(model.lock);
        const CameraModel& m = model.state;
        // A non-zero fail_status short-circuits every operation, answering that status with
        // fail_body as given.
        if (m.fail_status != 0) return {http_reply(m.fail_status, m.fail_body)};
        const std::string& b = r.body;
        std::string body;
        // Operations are found by substring in the body, and the first match wins. The
        // Manufacturer text is padded with spaces and holds a non-printing byte, and the XAddr
        // below is padded too, so readers of these replies get untidy values.
        if (b.find("<tds:GetDeviceInformation/>") != std::string::npos) {
            body =
                "<tds:GetDeviceInformationResponse><tds:Manufacturer> Acme\x01 </tds:Manufacturer>"
                "<tds:Model>Cam 1</tds:Model><tds:FirmwareVersion>2.0</tds:FirmwareVersion>"
                "</tds:GetDeviceInformationResponse>";
        } else if (b.find("<tds:GetCapabilities>") != std::string::npos) {
            const std::string xaddr = m.media_xaddr.empty() ? media_url() : m.media_xaddr;
            body = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr> " + xaddr +
                   " </tt:XAddr></tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>";
        } else if (b.find("<trt:GetProfiles/>") != std::string::npos) {
            body = "<trt:GetProfilesResponse>" + m.profiles + "</trt:GetProfilesResponse>";
        } else if (b.find("<trt:GetStreamUri>") != std::string::npos) {
            const std::string uri =
                m.stream_uri.empty() ? "rtsp://" + host_ + ":554/live" : m.stream_uri;
            body = "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + uri +
                   "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>";
        } else {
            return {http_reply(400, envelope("<env:Fault>unknown</env:Fault>"))};
        }
        return {http_reply(200, envelope(body), "Content-Type: application/soap+xml\r\n")};
    }

    std::shared_ptr<Model> model_;
    std::string host_;
    FakeDevice device_;  // last: its thread stops before the rest goes
};

}  // namespace karvo::testing
