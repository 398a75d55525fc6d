#pragma once
// A phone the real program already remembers, for the benchmarks that start
// the program itself: its credential, the channel key and the pairing token
// are written into the program's data folder before it starts, so the phone
// joins on the encrypted Wi-Fi channel without anyone answering a request.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "BenchDevice.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "connections/lan/Base64.h"
#include "connections/lan/P256Key.h"
#include "connections/participants/RememberedDevices.h"
#include "platform/linux/secrets/FileSecretStore.h"

namespace vel::bench {

struct PhoneKeys {
    std::string client;
    std::string credential;
    std::string token;
    std::string hostKey;  // the channel's public key, base64
};

// Remembers the phone `client` in the secrets of a program whose
// XDG_DATA_HOME is `dataHome`; nullopt when the key could not be stored.
inline std::optional<PhoneKeys> rememberPhone(const std::filesystem::path& dataHome, const std::string& client) {
    PhoneKeys keys;
    keys.client = client;
    keys.credential = crypto::hexLower(crypto::randomBytes(32));
    auto store = std::make_shared<FileSecretStore>(dataHome / "vellora" / "secrets");
    SystemClock clock;
    RememberedDevices remembered(store, clock);
    keys.token = remembered.loadOrCreateToken();
    remembered.rememberCredential(client, keys.credential, "Bench Phone", "iPhone");
    const P256Key key = P256Key::generate();
    if (!remembered.setLanHostKey(key.raw())) return std::nullopt;
    keys.hostKey = base64::encode(key.publicKey());
    return keys;
}

class RememberedPhone : public ExplainingDevice {
public:
    RememberedPhone(const PhoneKeys& keys, std::uint16_t port) : ExplainingDevice(keys.hostKey, port) {
        token_ = keys.token;
        credential_ = keys.credential;
        client_ = keys.client;
    }

    bool join() {
        const std::optional<Json> joined = exchange(
            request("POST", "/api/join",
                    {{"client", client_}, {"credential", credential_}, {"name", "Bench Phone"}, {"device", "iPhone"}}));
        if (!joined) return false;
        const std::string admission = (*joined)["body"].value("admission", "");
        return admission == "approved" || fail("join answered " + admission);
    }

    bool send(Json events) {
        std::string why;
        const auto answer = sealedExchange(
            lan_, port_, request("POST", "/api/events", {{"client", client_}, {"events", std::move(events)}}), why);
        if (!answer) fail(why);
        return answer.has_value();
    }

    // One finished stroke of `tool` through `points` ({x, y} in 0..1 of the
    // screen).
    bool stroke(const std::string& tool, const std::string& id, const std::vector<std::pair<double, double>>& points,
                int width = 24) {
        Json list = Json::array();
        for (const auto& [x, y] : points) list.push_back({{"x", x}, {"y", y}, {"pressure", 1.0}});
        Json events = Json::array();
        events.push_back({{"id", nextID_++},
                          {"kind", "begin"},
                          {"stroke",
                           {{"id", id},
                            {"tool", tool},
                            {"color", tool == "highlighter" ? "#FFD60A" : "#3478F6"},
                            {"width", width},
                            {"smooth", true},
                            {"smoothing", 4},
                            {"points", list}}}});
        events.push_back({{"id", nextID_++}, {"kind", "end"}, {"strokeID", id}});
        return send(std::move(events));
    }

    bool undo() { return send(Json::array({{{"id", nextID_++}, {"kind", "undo"}}})); }

protected:
    std::string client_;
    std::int64_t nextID_ = 1;
};

}  // namespace vel::bench
