#include "platform/linux/dnssd/AvahiPublisher.h"

#include <algorithm>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "platform/linux/dnssd/AvahiMainQueuePoll.h"

namespace vel {
namespace {

// Avahi spells names without the root's trailing dot.
std::string withoutTrailingDot(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

class AvahiPublisher::Registration final : public DnsSdRegistration {
public:
    Registration(AvahiPublisher& owner, DnsSdService service, Handler handler)
        : owner_(owner),
          ownerAlive_(owner.alive_),
          queue_(owner.queue_),
          service_(std::move(service)),
          handler_(std::move(handler)) {
        owner_.live_.push_back(this);
    }

    // A registration may outlive its publisher; it then only forgets itself.
    ~Registration() override {
        *alive_ = false;
        if (!ownerLives()) return;
        if (group_) avahi_entry_group_free(group_);
        std::erase(owner_.live_, this);
    }

    // Adds the service to a new entry group and commits it; once per
    // registration, again only after the daemon withdrew everything.
    void add(AvahiClient* client) {
        if (dead_ || added_) return;
        if (!group_) {
            group_ = avahi_entry_group_new(client, &Registration::groupCallback, this);
            if (!group_) {
                fail(avahi_client_errno(client));
                return;
            }
        }
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : service_.txt) {
            txt = avahi_string_list_add_pair_arbitrary(txt, key.c_str(), reinterpret_cast<const uint8_t*>(value.data()),
                                                       value.size());
        }
        // Entries were prepended; the record keeps the order they were given.
        txt = avahi_string_list_reverse(txt);
        const std::string type = withoutTrailingDot(service_.type);
        const std::string domain = withoutTrailingDot(service_.domain);
        int result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          static_cast<AvahiPublishFlags>(0), service_.name.c_str(),
                                                          type.c_str(), domain.c_str(), nullptr, service_.port, txt);
        avahi_string_list_free(txt);
        if (result == AVAHI_ERR_COLLISION) {
            // Another registration of this daemon already holds the name.
            dead_ = true;
            deliver(Event::collision);
            return;
        }
        if (result >= 0) result = avahi_entry_group_commit(group_);
        if (result < 0) {
            fail(result);
            return;
        }
        added_ = true;
    }

    // The daemon is re-registering its host name; its records come back only
    // when it runs again, so ours are added again then.
    void withdraw() {
        if (group_ && added_) avahi_entry_group_reset(group_);
        added_ = false;
    }

    // The daemon is gone: nothing of ours is announced any more.
    void lose(int error) {
        added_ = false;
        if (!dead_) fail(error);
    }

    // The client is about to be freed, and every group with it.
    void forgetGroup() {
        lose(AVAHI_ERR_DISCONNECTED);
        group_ = nullptr;
    }

    void fail(int error) {
        if (ownerLives()) owner_.lastError_ = avahi_strerror(error);
        dead_ = true;
        deliver(Event::failed);
    }

private:
    static void groupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<Registration*>(userdata);
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                if (!self->dead_) self->deliver(Event::established);
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                if (!self->dead_) {
                    self->dead_ = true;
                    self->deliver(Event::collision);
                }
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                if (!self->dead_ && self->group_) {
                    self->fail(avahi_client_errno(avahi_entry_group_get_client(self->group_)));
                }
                break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }

    // Handlers run on a later turn of the queue, never inside an Avahi
    // callback, so they may drop this registration or start another.
    void deliver(Event event) {
        queue_.post([alive = std::weak_ptr<bool>(alive_), handler = handler_, event] {
            if (auto a = alive.lock(); a && *a) handler(event);
        });
    }

    bool ownerLives() const {
        const auto alive = ownerAlive_.lock();
        return alive && *alive;
    }

    AvahiPublisher& owner_;
    std::weak_ptr<bool> ownerAlive_;
    MainQueue& queue_;
    DnsSdService service_;
    Handler handler_;
    AvahiEntryGroup* group_ = nullptr;
    bool added_ = false;
    // After a collision or failure nothing more is reported or added.
    bool dead_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

AvahiPublisher::AvahiPublisher(MainQueue& queue) : queue_(queue), poll_(std::make_unique<AvahiMainQueuePoll>(queue)) {}

AvahiPublisher::~AvahiPublisher() {
    for (auto* registration : live_) registration->forgetGroup();
    *alive_ = false;
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
}

std::unique_ptr<DnsSdRegistration> AvahiPublisher::publish(const DnsSdService& service, Handler onEvent) {
    auto registration = std::make_unique<Registration>(*this, service, std::move(onEvent));
    if (!encodeTxtRecord(service.txt)) {
        registration->fail(AVAHI_ERR_INVALID_RECORD);
    } else if (!ensureClient()) {
        registration->fail(clientError_);
    } else if (running_) {
        registration->add(client_);
    }
    return registration;
}

std::string AvahiPublisher::alternativeName(std::string_view name) const {
    char* next = avahi_alternative_service_name(std::string(name).c_str());
    if (!next) return std::string(name);
    std::string out(next);
    avahi_free(next);
    return out;
}

bool AvahiPublisher::ensureClient() {
    if (client_) return true;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon is an immediate error
    // rather than a wait of unknown length.
    client_ =
        avahi_client_new(poll_->api(), static_cast<AvahiClientFlags>(0), &AvahiPublisher::clientCallback, this, &error);
    if (!client_) {
        clientError_ = error;
        running_ = false;
        return false;
    }
    return true;
}

void AvahiPublisher::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    static_cast<AvahiPublisher*>(userdata)->clientChanged(client, state);
}

void AvahiPublisher::clientChanged(AvahiClient* client, AvahiClientState state) {
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            running_ = true;
            // A copy: adding may fail a registration, which only posts.
            for (auto* registration : std::vector<Registration*>(live_)) registration->add(client);
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            running_ = false;
            for (auto* registration : live_) registration->withdraw();
            break;
        case AVAHI_CLIENT_FAILURE: {
            running_ = false;
            clientError_ = avahi_client_errno(client);
            for (auto* registration : live_) registration->lose(clientError_);
            // The client cannot be freed from inside its own callback; the
            // next publish opens a new one.
            queue_.post([alive = std::weak_ptr<bool>(alive_), this, client] {
                if (auto a = alive.lock(); a && *a && client_ == client) dropClient();
            });
            break;
        }
        case AVAHI_CLIENT_CONNECTING:
            break;
    }
}

void AvahiPublisher::dropClient() {
    for (auto* registration : live_) registration->forgetGroup();
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    running_ = false;
}

}  // namespace vel
