/*
 * Fakes an IPP printer by answering every request, whatever its body, with ipp_bytes built from
 * the current PrinterModel inside an HTTP reply. set swaps the whole model under its mutex, which
 * the device thread also takes when answering.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/src/control/fake_device.hpp"

namespace karvo::testing {

// One IPP value as the printer writes it.
struct IppOut {
    std::uint8_t tag;
    std::string name;
    std::string value;
};

inline std::string ipp_u16(std::size_t v) {
    // Two bytes, high byte first: 300 gives 0x01 then 0x2C.
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

inline std::string ipp_int(std::int32_t v) {
    // Casting to unsigned keeps the two's-complement bits, so -1 gives four 0xFF bytes.
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 0xFF),
            static_cast<char>((u >> 8) & 0xFF), static_cast<char>(u & 0xFF)};
}

inline std::string ipp_bytes(std::uint16_t status, const std::vector<IppOut>& values,
                             bool end_tag = true) {
    // The message is two fixed leading bytes, the status as two bytes, a request id of 1 as four,
    // and two more fixed single bytes. Each value follows as its tag, its name after a two-byte
    // length and its value after a two-byte length.
    std::string out = {'\x01', '\x01'};
    out += ipp_u16(status);
    out += ipp_int(1);
    out += '\x01';
    out += std::string{'\x04'};
    for (const IppOut& v : values) {
        out += static_cast<char>(v.tag);
        out += ipp_u16(v.name.size()) + v.name + ipp_u16(v.value.size()) + v.value;
    }
    // With end_tag off the message lacks its closing byte, so tests can serve a cut-off message.
    if (end_tag) out += '\x03';
    return out;
}

struct PrinterModel {
    std::uint16_t status_code = 0;
    int http_status = 200;
    bool end_tag = true;
    std::vector<IppOut> values;
};

// An IPP printer answering Get-Printer-Attributes with the model's values.
class FakePrinter {
  public:
    explicit FakePrinter(const char* address = "127.0.0.1")
        : model_(std::make_shared<Model>()),
          device_(
              [model = model_](const DeviceRequest&) {
                  std::scoped_lock lock(model->lock);
                  const PrinterModel& m = model->state;
                  return DeviceAnswer{http_reply(m.http_status,
                                                 ipp_bytes(m.status_code, m.values, m.end_tag),
                                                 "Content-Type: application/ipp\r\n")};
              },
              address) {}

    std::uint16_t port() const { return device_.port(); }
    std::vector<DeviceRequest> requests() const { return device_.requests(); }
    void set(PrinterModel m) {
        std::scoped_lock lock(model_->lock);
        model_->state = std::move(m);
    }

  private:
    struct Model {
        std::mutex lock;
        PrinterModel state;
    };
    std::shared_ptr<Model> model_;
    FakeDevice device_;
};

}  // namespace karvo::testing
