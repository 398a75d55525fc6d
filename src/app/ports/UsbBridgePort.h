#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Crypto.h"

namespace vel {

// The running bridge program. Dropping it terminates the process; after that
// none of its callbacks runs.
class UsbBridgeProcess {
public:
    virtual ~UsbBridgeProcess() = default;
};

// Starts the USB bridge beside this program and exchanges with the device
// through its local port. Callbacks run on the main queue.
class UsbBridgePort {
public:
    struct Reply {
        int status = 0;
        Bytes body;
    };

    virtual ~UsbBridgePort() = default;

    // Whether the bridge program is where it belongs; false means this
    // installation is missing a part, not that a start failed.
    virtual bool installed() const { return true; }

    // Starts the bridge with its fixed ports; each "status <word>" line of its
    // output gives the word; onExit when the process ends. nullptr when it
    // could not be started.
    virtual std::unique_ptr<UsbBridgeProcess> launch(std::function<void(const std::string& word)> onStatus,
                                                     std::function<void()> onExit) = 0;
    // POST /sync on the bridge's local port with the code header and a JSON
    // body; nullopt for no answer (refused, time-out).
    virtual void sync(const std::string& code, const std::string& body,
                      std::function<void(std::optional<Reply>)> done) = 0;
};

}  // namespace vel
