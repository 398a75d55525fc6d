#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/MainQueue.h"
#include "connections/lan/DnsSdPublisher.h"

#include <avahi-client/client.h>

namespace vel {

class AvahiMainQueuePoll;

// Announces services through the system's avahi-daemon over D-Bus. One
// client connection serves every registration; it is opened on the first
// publish and opened again after the daemon went away, so a daemon that
// starts later is found by the next publish. A missing daemon fails the
// registration at once instead of waiting for one to appear.
class AvahiPublisher final : public DnsSdPublisher {
public:
    explicit AvahiPublisher(MainQueue& queue);
    ~AvahiPublisher() override;
    AvahiPublisher(const AvahiPublisher&) = delete;
    AvahiPublisher& operator=(const AvahiPublisher&) = delete;

    std::unique_ptr<DnsSdRegistration> publish(const DnsSdService& service, Handler onEvent) override;
    std::string alternativeName(std::string_view name) const override;

    // Why the last registration failed, as Avahi words it; for logs.
    const std::string& lastError() const { return lastError_; }

private:
    class Registration;
    friend class Registration;

    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);
    bool ensureClient();
    void clientChanged(AvahiClient* client, AvahiClientState state);
    void dropClient();

    MainQueue& queue_;
    std::unique_ptr<AvahiMainQueuePoll> poll_;
    AvahiClient* client_ = nullptr;
    bool running_ = false;
    int clientError_ = 0;
    std::vector<Registration*> live_;
    std::string lastError_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
