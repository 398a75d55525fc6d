#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/UsbBridgePort.h"

namespace vel {

// Stands in where this installation has no bridge program: USB says the part
// is missing, nothing starts and no exchange is answered.
class NoUsbBridge final : public UsbBridgePort {
public:
    bool installed() const override { return false; }
    std::unique_ptr<UsbBridgeProcess> launch(std::function<void(const std::string&)>, std::function<void()>) override {
        return nullptr;
    }
    void sync(const std::string&, const std::string&, std::function<void(std::optional<Reply>)> done) override {
        done(std::nullopt);
    }
};

}  // namespace vel
