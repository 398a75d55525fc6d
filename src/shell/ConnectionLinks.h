#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MacState.h"
#include "base/MainQueue.h"

namespace vel {

// The lines that tell a presenter without a window how devices reach the hub:
// one "Pair a device:" line per pairing link, then, while browsers may join
// without encryption, the "Any browser:" link. Without a network address the
// any-browser link names this computer's loopback address and says so, so
// the presenter can still try it here. `port` is the port the server listens
// on.
std::vector<std::string> connectionLinkLines(const MacState& hub, std::uint16_t port);

// Prints the lines once the hub has computed them and again whenever they
// change. The addresses come and go without an event the hub publishes for
// them alone, so it looks once a second; a look that finds the same lines
// prints nothing. Main thread only.
class ConnectionLinkPrinter {
public:
    using Write = std::function<void(const std::string& text)>;

    ConnectionLinkPrinter(MainQueue& queue, std::weak_ptr<MacState> hub, std::uint16_t port, Write write);
    ~ConnectionLinkPrinter();
    ConnectionLinkPrinter(const ConnectionLinkPrinter&) = delete;
    ConnectionLinkPrinter& operator=(const ConnectionLinkPrinter&) = delete;

    // Looks now instead of at the next second.
    void check();

private:
    MainQueue& queue_;
    std::weak_ptr<MacState> hub_;
    std::uint16_t port_;
    Write write_;
    std::vector<std::string> printed_;
    bool printedOnce_ = false;
    MainQueue::TaskId timer_ = 0;
};

}  // namespace vel
