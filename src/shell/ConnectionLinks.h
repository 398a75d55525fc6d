#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Hub.h"
#include "base/MainQueue.h"

namespace vel {

// The lines that tell a presenter without a window how devices reach the hub:
// one "Pair a device:" line per pairing link, then, while browsers may join
// without encryption, the "Any browser:" link. Without a network address the
// any-browser link names this computer's loopback address and says so, so
// the presenter can still try it here. Every link names the port the server
// listens on. While the controller page's origin is the built-in one, which
// serves no page, the any-browser link comes first and one line says that the
// encrypted page needs an https address of the presenter's own.
std::vector<std::string> connectionLinkLines(const Hub& hub);

// Prints the lines once the hub has computed them and again whenever they
// change. The addresses come and go without an event the hub publishes for
// them alone, so it looks once a second; a look that finds the same lines
// prints nothing. While the server cannot accept connections no link works,
// so none is printed (the failure is reported on its own); the links follow
// once it listens again. Main thread only.
class ConnectionLinkPrinter {
public:
    using Write = std::function<void(const std::string& text)>;

    ConnectionLinkPrinter(MainQueue& queue, std::weak_ptr<Hub> hub, Write write);
    ~ConnectionLinkPrinter();
    ConnectionLinkPrinter(const ConnectionLinkPrinter&) = delete;
    ConnectionLinkPrinter& operator=(const ConnectionLinkPrinter&) = delete;

    // Looks now instead of at the next second.
    void check();
    // Prints the current lines even when they are the ones printed last: for
    // a presenter who asked to see them again.
    void printAgain();

private:
    MainQueue& queue_;
    void print(std::vector<std::string> lines);

    std::weak_ptr<Hub> hub_;
    Write write_;
    std::vector<std::string> printed_;
    bool printedOnce_ = false;
    MainQueue::TaskId timer_ = 0;
};

}  // namespace vel
