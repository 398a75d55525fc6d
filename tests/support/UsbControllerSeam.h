#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/transports/usb/UsbController.h"

namespace vel::testing {

// Sets a scene in the USB controller (a bridge held, a sync timer, a session
// in the middle of its exchanges) without the bridge program and the device
// answers that would lead there.
struct UsbControllerSeam {
    static void holdTunnel(UsbController& usb, std::unique_ptr<UsbBridgeProcess> bridge) {
        usb.tunnel_ = std::move(bridge);
    }
    static void dropTunnel(UsbController& usb) { usb.tunnel_.reset(); }
    static void holdSyncTimer(UsbController& usb, MainQueue::TaskId timer) { usb.usbTimer_ = timer; }

    struct Exchange {
        std::string session;
        bool busy = false;
        std::int64_t ack = 0;
        std::string knownImage;
        std::int64_t knownPreview = -1;
    };
    static void setExchange(UsbController& usb, Exchange exchange) {
        usb.usbSession_ = std::move(exchange.session);
        usb.usbBusy_ = exchange.busy;
        usb.usbAck_ = exchange.ack;
        usb.usbKnownImage_ = std::move(exchange.knownImage);
        usb.usbKnownPreview_ = exchange.knownPreview;
    }
};

}  // namespace vel::testing
