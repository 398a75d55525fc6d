#pragma once
// The hub on the benchmark's main thread with its real server on loopback,
// as devices in a room meet it: nearby discovery on, so pairing needs no
// token. Device threads queue whom the presenter lets in or turns away; the
// main thread carries that out between turns of the loop.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BenchHub.h"
#include "app/ConnectionsController.h"
#include "app/PairingController.h"
#include "base/Clock.h"
#include "connections/http/HTTPServer.h"

namespace vel::bench {

class LiveHub : public BenchHub<SystemClock> {
public:
    // Answers a request through the hub; a benchmark may time it.
    using Handler = std::function<HTTPResponse(Hub&, const HTTPRequest&)>;

    explicit LiveHub(Handler handler = {}, const std::function<void(HubServices&)>& amend = {})
        : BenchHub(amend), handler_(std::move(handler)) {
        hub->pairingController().setNearbyEnabled(true);
        // The hub's own handler answers as the program's server has it: a
        // batch waiting on the image queue is answered once its work is done.
        if (handler_) {
            server = std::make_unique<HTTPServer>(
                loop, clock, [this](const HTTPRequest& request) { return handler_(*hub, request); });
        } else {
            server = std::make_unique<HTTPServer>(
                loop, clock,
                [this](const HTTPRequest& request, HTTPServer::Reply reply) { hub->handle(request, reply); });
        }
        server->start(0, BindAddress::loopbackOnly);
    }

    // From any thread.
    void ask(const std::string& client) {
        std::lock_guard<std::mutex> lock(mutex_);
        approvals_.push_back(client);
    }
    void dismiss(const std::string& client) {
        std::lock_guard<std::mutex> lock(mutex_);
        dismissals_.push_back(client);
    }

    // On the main thread.
    void approvePending() {
        std::deque<std::string> approve;
        std::deque<std::string> dismiss;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            approve.swap(approvals_);
            dismiss.swap(dismissals_);
        }
        for (const std::string& id : approve) hub->connectionsController().approveController(id);
        for (const std::string& id : dismiss) hub->connectionsController().removeController(id);
    }

    // Turns the loop until `done`, carrying out the presenter's answers
    // between turns.
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            loop.runOnce(0.002);
            approvePending();
        }
    }

    std::unique_ptr<HTTPServer> server;

private:
    Handler handler_;
    std::mutex mutex_;
    std::deque<std::string> approvals_;
    std::deque<std::string> dismissals_;
};

}  // namespace vel::bench
