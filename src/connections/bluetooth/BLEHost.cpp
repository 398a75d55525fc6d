#include "connections/bluetooth/BLEHost.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "connections/bluetooth/BLEProtocol.h"

namespace vel {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

BLEHost::BLEHost(MainQueue& queue, const Clock& clock, BLEPeripheral& peripheral, BLEPeerAddressing addressing,
                 std::string_view name)
    : queue_(queue),
      clock_(clock),
      peripheral_(peripheral),
      addressing_(addressing),
      localName_(advertisedName(name)) {}

BLEHost::~BLEHost() {
    *alive_ = false;
    queue_.cancel(timer_);
}

std::string BLEHost::advertisedName(std::string_view name) {
    if (name.empty()) return std::string(fallbackName);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status)) {
        text.toUTF8String(out);
        return out;
    }
    characters->setText(text);
    int32_t end = characters->first();
    for (std::size_t n = 0; n < maximumNameLength; ++n) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    text.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<std::string> BLEHost::canonicalUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
        } else if (!isHex(out[i])) {
            return std::nullopt;
        } else if (out[i] >= 'a') {
            out[i] = char(out[i] - 'a' + 'A');
        }
    }
    return out;
}

void BLEHost::start() {
    enabled_ = true;
    // Before the radio has said it is on, its state report carries on.
    if (radio_ == BLERadioState::poweredOn && !serviceInPlace_) addService();
    queue_.cancel(timer_);
    std::weak_ptr<bool> alive = alive_;
    timer_ = queue_.repeating(housekeepingInterval, [this, alive] {
        if (auto live = alive.lock(); live && *live) housekeeping();
    });
}

void BLEHost::stop() {
    enabled_ = false;
    queue_.cancel(timer_);
    timer_ = 0;
    peripheral_.stopAdvertising();
    peripheral_.removeServices();
    serviceInPlace_ = false;
    dropAll();
    report(BLEStatus::switchedOff);
}

std::string BLEHost::sessionBinding(std::string_view text) const {
    const auto id = canonicalUuid(text);
    if (!id) return {};
    auto found = peers_.find(*id);
    if (found == peers_.end()) return {};
    return found->second->crypto.binding();
}

std::size_t BLEHost::pendingOutput(const std::string& central) const {
    auto found = peers_.find(central);
    return found == peers_.end() ? 0 : found->second->output.size();
}

void BLEHost::radioStateChanged(BLERadioState state) {
    radio_ = state;
    if (!enabled_) return;
    switch (state) {
        case BLERadioState::unsupported:
            report(BLEStatus::unsupported);
            break;
        case BLERadioState::unauthorized:
            report(BLEStatus::notAllowed);
            break;
        case BLERadioState::poweredOff:
            report(BLEStatus::radioOff);
            break;
        case BLERadioState::unknown:
        case BLERadioState::resetting:
            report(BLEStatus::starting);
            break;
        case BLERadioState::poweredOn:
            if (!serviceInPlace_) addService();
            return;
    }
    dropAll();
    serviceInPlace_ = false;
}

void BLEHost::addService() {
    serviceInPlace_ = true;
    peripheral_.addService();
}

void BLEHost::serviceAdded(bool ok) {
    if (!enabled_) return;
    if (!ok) {
        serviceInPlace_ = false;
        report(BLEStatus::startFailed);
        return;
    }
    peripheral_.startAdvertising(localName_);
}

void BLEHost::advertisingStarted(bool ok) {
    report(ok ? BLEStatus::ready : BLEStatus::startFailed);
}

void BLEHost::subscribed(const std::string& central) {
    if (!enabled_ || addressing_ == BLEPeerAddressing::broadcast) return;
    if (peers_.size() >= maximumPeers) return;
    peers_.erase(central);
    onDisconnect(central);
    auto peer = std::make_unique<Peer>();
    peer->seen = clock_.uptime();
    peers_.emplace(central, std::move(peer));
}

void BLEHost::unsubscribed(const std::string& central) {
    // Announced only for a peer that existed: a radio that cannot address one
    // central reports every departure, served or not.
    if (peers_.erase(central) == 0 && addressing_ == BLEPeerAddressing::broadcast) return;
    onDisconnect(central);
}

BLEWriteResult BLEHost::write(const std::string& central, bool input, std::size_t offset,
                              std::optional<std::span<const std::uint8_t>> value,
                              std::optional<std::size_t> maximumUpdate) {
    if (!enabled_ || !input || offset != 0 || !value) return BLEWriteResult::unlikely;
    auto found = peers_.find(central);
    if (found == peers_.end()) {
        // Where replies reach every subscriber, the first central to write
        // while nobody is served becomes the one peer.
        if (addressing_ != BLEPeerAddressing::broadcast || !peers_.empty() || !serviceInPlace_) {
            return BLEWriteResult::unlikely;
        }
        onDisconnect(central);
        found = peers_.emplace(central, std::make_unique<Peer>()).first;
    }
    Peer& peer = *found->second;
    peer.seen = clock_.uptime();
    if (maximumUpdate) peer.chunk = std::max(minimumChunk, *maximumUpdate);
    if (!receive(central, peer, *value)) {
        drop(central);
        return BLEWriteResult::unlikely;
    }
    drain();
    return BLEWriteResult::success;
}

bool BLEHost::receive(const std::string& central, Peer& peer, std::span<const std::uint8_t> bytes) {
    try {
        for (const Bytes& frame : peer.frames.append(bytes)) {
            // One answer per request: a request that arrives before the last
            // answer has gone out breaks the exchange.
            if (!peer.output.empty()) return false;
            Bytes answer;
            if (peer.crypto.ready()) {
                const Json request = peer.crypto.open(frame);
                std::optional<std::string> reply;
                if (onRequest) {
                    reply = onRequest(central, peer.crypto.code(), request);
                } else {
                    reply = json::dump(Json{{"admission", "denied"}});
                }
                // The callback may have ended this peer (the host stopped).
                auto still = peers_.find(central);
                if (still == peers_.end() || still->second.get() != &peer) return true;
                if (!reply) continue;
                answer = BLEProtocol::frame(peer.crypto.sealText(*reply));
            } else {
                peer.crypto.acceptHello(frame);
                answer = BLEProtocol::frame(peer.crypto.hello());
            }
            peer.output = std::move(answer);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void BLEHost::readyToUpdate() {
    drain();
}

void BLEHost::drain() {
    if (!serviceInPlace_) return;
    for (auto& [central, peer] : peers_) {
        std::size_t at = 0;
        bool full = false;
        while (at < peer->output.size()) {
            const std::size_t n = std::min(peer->chunk, peer->output.size() - at);
            if (!peripheral_.updateValue(central, std::span(peer->output).subspan(at, n))) {
                full = true;
                break;
            }
            at += n;
        }
        peer->output.erase(peer->output.begin(), peer->output.begin() + std::ptrdiff_t(at));
        if (full) return;
    }
}

void BLEHost::housekeeping() {
    const double now = clock_.uptime();
    std::vector<std::string> silent;
    for (const auto& [central, peer] : peers_) {
        if (now - peer->seen > silenceLimit) silent.push_back(central);
    }
    for (const std::string& central : silent) drop(central);
}

void BLEHost::drop(const std::string& central) {
    if (peers_.erase(central) == 0) return;
    onDisconnect(central);
}

void BLEHost::dropAll() {
    std::vector<std::string> ids;
    for (const auto& [central, _] : peers_) ids.push_back(central);
    for (const std::string& central : ids) drop(central);
}

void BLEHost::report(BLEStatus status) {
    onStatus(status);
}

}  // namespace vel
