#pragma once

// The USB bridge port as the hub sees it, driven by the test: each launch is
// kept with its callbacks so the test can report status words and the
// process's end, and each exchange waits until the test answers it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/UsbBridgePort.h"

namespace vel::test {

class FakeUsbBridge final : public UsbBridgePort {
public:
    struct Launch {
        std::function<void(const std::string&)> onStatus;
        std::function<void()> onExit;
        std::shared_ptr<bool> terminated = std::make_shared<bool>(false);
    };
    struct Exchange {
        std::string code;
        std::string body;
        std::function<void(std::optional<Reply>)> done;
        std::size_t launch = 0;
    };

    bool present = true;
    bool launchFails = false;
    // Told each time a launched process is ended.
    std::function<void()> onEnd;
    std::vector<Launch> launches;
    std::vector<Exchange> exchanges;

    bool installed() const override { return present; }

    std::unique_ptr<UsbBridgeProcess> launch(std::function<void(const std::string&)> onStatus,
                                             std::function<void()> onExit) override {
        if (launchFails) return nullptr;
        Launch launch;
        launch.onStatus = std::move(onStatus);
        launch.onExit = std::move(onExit);
        launches.push_back(launch);
        return std::make_unique<Process>(launch.terminated, onEnd);
    }

    void sync(const std::string& code, const std::string& body,
              std::function<void(std::optional<Reply>)> done) override {
        exchanges.push_back(Exchange{code, body, std::move(done), launches.size()});
    }

    // Answers the oldest unanswered exchange.
    void answer(std::optional<Reply> reply) {
        for (Exchange& exchange : exchanges) {
            if (!exchange.done) continue;
            auto done = std::move(exchange.done);
            exchange.done = nullptr;
            done(std::move(reply));
            return;
        }
    }
    void answer(int status, const std::string& body) { answer(Reply{status, Bytes(body.begin(), body.end())}); }
    std::size_t pending() const {
        std::size_t n = 0;
        for (const Exchange& exchange : exchanges) n += exchange.done ? 1 : 0;
        return n;
    }

private:
    class Process final : public UsbBridgeProcess {
    public:
        Process(std::shared_ptr<bool> terminated, std::function<void()> onEnd)
            : terminated_(std::move(terminated)), onEnd_(std::move(onEnd)) {}
        ~Process() override {
            *terminated_ = true;
            if (onEnd_) onEnd_();
        }

    private:
        std::shared_ptr<bool> terminated_;
        std::function<void()> onEnd_;
    };
};

}  // namespace vel::test
