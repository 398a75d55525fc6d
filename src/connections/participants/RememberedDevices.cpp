#include "connections/participants/RememberedDevices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Crypto.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/Credential.h"
#include "connections/participants/ParticipantRegistry.h"
#include "connections/participants/UnicodeText.h"

namespace vel {

namespace {

void logToStandardError(std::string_view line) {
    std::fprintf(stderr, "Connections: %.*s\n", static_cast<int>(line.size()), line.data());
}

std::vector<RememberedDevice> latestFirst(std::vector<RememberedDevice> devices) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const RememberedDevice& a, const RememberedDevice& b) { return a.lastSeen > b.lastSeen; });
    return devices;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

RememberedDevices::RememberedDevices(std::shared_ptr<SecretStore> store, const Clock& clock, std::string service,
                                     LogSink log)
    : store_(std::move(store)), clock_(clock), service_(std::move(service)), log_(std::move(log)) {
    if (!log_) log_ = logToStandardError;
    auto bytes = read(devicesAccount);
    if (!bytes) return;
    auto parsed = json::parse(toString(*bytes));
    auto devices = parsed ? rememberedDevicesFromJson(*parsed) : std::nullopt;
    if (!devices) {
        // The item stays as it is until the next save replaces it.
        log_("Remembered devices could not be decoded");
        return;
    }
    if (devices->size() > limit) devices->resize(limit);
    // Names stored by an earlier run were cleaned by the rule of that run;
    // they are shown by today's.
    for (RememberedDevice& device : *devices) {
        device.name = ParticipantRegistry::cleanName(device.name);
        if (device.name.empty()) device.name = "Device";
        device.device = ParticipantRegistry::cleanName(device.device);
    }
    devices_ = std::move(*devices);
}

std::optional<Bytes> RememberedDevices::read(std::string_view account) {
    auto result = store_->read(service_, account);
    switch (result.status) {
        case SecretStore::ReadStatus::found:
            return std::move(result.bytes);
        case SecretStore::ReadStatus::notFound:
            return std::nullopt;
        case SecretStore::ReadStatus::error:
            break;
    }
    log_("Secret store read failed for " + std::string(account) + ": " + result.error);
    unavailable_ = true;
    return std::nullopt;
}

bool RememberedDevices::write(std::string_view account, const std::optional<Bytes>& bytes) {
    if (unavailable_) {
        onSaveFailure();
        return false;
    }
    auto result = bytes ? store_->write(service_, account, *bytes) : store_->remove(service_, account);
    if (result.ok()) return true;
    // A failed write leaves `unavailable` alone: the change is kept in memory
    // and the next write of the item tries again.
    log_("Secret store write failed for " + std::string(account) + ": " + result.error);
    onSaveFailure();
    return false;
}

void RememberedDevices::saveDevices() {
    if (devices_.empty()) {
        write(devicesAccount, std::nullopt);
        return;
    }
    write(devicesAccount, toBytes(json::dump(toJson(devices_))));
}

std::vector<RememberedDevice> RememberedDevices::all() const {
    return latestFirst(devices_);
}

bool RememberedDevices::isRemembered(std::string_view id, std::string_view credential) const {
    if (id.empty() || !credential::isWellFormed(credential)) return false;
    std::string hash = credential::hash(credential);
    bool found = false;
    // Every record is compared, so the time taken does not tell which one
    // matched or how much of a hash was right.
    for (const auto& device : devices_)
        if (crypto::constantTimeEquals(device.credentialHash, hash) && device.id == id) found = true;
    return found;
}

void RememberedDevices::remember(std::string_view id, std::string_view credentialHash, std::string_view name,
                                 std::string_view device, double now) {
    if (id.size() > ParticipantRegistry::idByteLimit) return;
    std::size_t idLength = unicode::characterCount(id);
    if (idLength == 0 || idLength > ParticipantRegistry::idLimit || !unicode::isValidUtf8(id)) return;
    if (!credential::isHashForm(credentialHash)) return;

    std::string cleanedName = ParticipantRegistry::cleanName(name);
    if (cleanedName.empty()) cleanedName = "Device";
    std::string cleanedDevice = ParticipantRegistry::cleanName(device);
    std::string hash = lowerCase(credentialHash);

    auto existing = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.id == id; });
    if (existing != devices_.end() && crypto::constantTimeEquals(existing->credentialHash, hash) &&
        existing->name == cleanedName && existing->device == cleanedDevice &&
        std::fabs(existing->lastSeen - now) < refreshInterval)
        return;

    std::vector<RememberedDevice> kept = latestFirst(devices_);
    std::erase_if(kept, [&](const RememberedDevice& d) { return d.id == id; });
    if (kept.size() > limit - 1) kept.resize(limit - 1);
    RememberedDevice fresh{std::string(id), std::move(hash), std::move(cleanedName), std::move(cleanedDevice), now};
    kept.insert(kept.begin(), std::move(fresh));
    devices_ = std::move(kept);
    saveDevices();
}

void RememberedDevices::rememberCredential(std::string_view id, std::string_view credential, std::string_view name,
                                           std::string_view device) {
    if (!credential::isWellFormed(credential)) return;
    remember(id, credential::hash(credential), name, device, clock_.now());
}

void RememberedDevices::forget(std::string_view id) {
    auto removed = std::erase_if(devices_, [&](const RememberedDevice& d) { return d.id == id; });
    if (removed) saveDevices();
}

void RememberedDevices::forgetAll() {
    devices_.clear();
    saveDevices();
}

std::string RememberedDevices::loadOrCreateToken() {
    auto bytes = read(tokenAccount);
    if (bytes && bytes->size() == 32) {
        std::string token = toString(*bytes);
        if (unicode::isHexDigits(token)) return token;
    }
    return resetToken();
}

std::string RememberedDevices::resetToken() {
    std::string token = crypto::hexLower(crypto::randomBytes(16));
    write(tokenAccount, toBytes(token));
    return token;
}

std::unique_ptr<LANHost> RememberedDevices::makeLANHost() {
    return std::make_unique<LANHost>(*this);
}

std::string RememberedDevices::resetAll(LANHost& host) {
    forgetAll();
    host.reset();
    return resetToken();
}

std::optional<Bytes> RememberedDevices::lanHostKey() {
    auto bytes = read(hostKeyAccount);
    // A key read while the store cannot be trusted could not be saved again
    // either; the host makes a fresh one for this run instead.
    if (unavailable_) return std::nullopt;
    return bytes;
}

bool RememberedDevices::setLanHostKey(const std::optional<Bytes>& key) {
    return write(hostKeyAccount, key);
}

Bytes RememberedDevices::lanRetiredClients() {
    return read(retiredAccount).value_or(Bytes{});
}

bool RememberedDevices::setLanRetiredClients(const Bytes& data) {
    return write(retiredAccount, data.empty() ? std::nullopt : std::optional<Bytes>(data));
}

Bytes RememberedDevices::lanResumeMarks() {
    return read(resumeAccount).value_or(Bytes{});
}

bool RememberedDevices::setLanResumeMarks(const Bytes& data) {
    return write(resumeAccount, data.empty() ? std::nullopt : std::optional<Bytes>(data));
}

}  // namespace vel
