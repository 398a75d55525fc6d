#include "connections/lan/LANEnvelope.h"

#include <array>
#include <optional>

#include "base/Json.h"
#include "connections/lan/LANError.h"
#include "connections/lan/LANJson.h"

namespace vel {

namespace {

// A base64 box as a JSON writer may put it: nothing escaped, or every slash
// as "\/". nullopt for any other escape, which no writer uses for base64.
std::optional<std::string> plainBox(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        if (i + 1 >= raw.size() || raw[i + 1] != '/') return std::nullopt;
        out.push_back('/');
        ++i;
    }
    return out;
}

}  // namespace

LANEnvelope LANEnvelope::decode(std::string_view text) {
    // Checked before parsing: the body comes from anyone on the network and
    // nothing in it has been verified yet.
    if (!lan::mayBeSmallObject(text, itemLimit)) throw LANFailure(LANPlatformError::decoding);
    // The box's value is cut out and the rest parsed in its place: the
    // parser still checks that the whole is one JSON object, but never reads
    // the megabytes. White space between tokens is JSON's own and may run to
    // megabytes; it is kept as one space a run, which keeps every token
    // apart as it was, so the parser sees the same document.
    std::optional<std::string> box;
    std::string beside;
    const auto raw = lan::topLevelString(text, "box");
    if (raw && (box = plainBox(*raw))) {
        // Up to the box's opening quote, then its closing quote and what
        // follows it, so each part starts outside any string.
        const std::size_t start = static_cast<std::size_t>(raw->data() - text.data());
        beside = lan::collapseSpace(text.substr(0, start));
        beside += '"';
        beside += lan::collapseSpace(text.substr(start + raw->size() + 1));
        if (beside.size() > besideBoxLimit) throw LANFailure(LANError::tooLarge);
    } else {
        beside = lan::collapseSpace(text);
        if (beside.size() - (raw ? raw->size() : 0) > besideBoxLimit) throw LANFailure(LANError::tooLarge);
        // A box written with escapes no writer uses for base64 is parsed with
        // the rest, a character at a time: no device makes a large one.
        if (beside.size() > besideBoxLimit) throw LANFailure(LANPlatformError::decoding);
    }
    auto parsed = lan::parseUntrusted(beside);
    if (!parsed || !parsed->is_object()) throw LANFailure(LANPlatformError::decoding);
    json::ObjectReader reader(*parsed);
    const Json* version = reader.field("version");
    const Json* publicKey = reader.field("publicKey");
    const Json* sequence = reader.field("sequence");
    const Json* boxField = reader.field("box");
    if (!version || !version->is_number_integer() || (version->is_number_unsigned() && !json::asInteger(*version)) ||
        !publicKey || !publicKey->is_string() || !sequence || !sequence->is_number_unsigned() || !boxField ||
        !boxField->is_string())
        throw LANFailure(LANPlatformError::decoding);
    LANEnvelope out;
    out.version = *json::asInteger(*version);
    out.publicKey = publicKey->get<std::string>();
    out.sequence = sequence->get<std::uint64_t>();
    out.box = box ? std::move(*box) : boxField->get<std::string>();
    return out;
}

namespace {

constexpr std::array<bool, 256> plainTable() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    table['+'] = table['/'] = table['='] = true;
    return table;
}

// Runs over every reply box, megabytes at times: one table lookup a byte.
bool needsNoEscaping(std::string_view text) {
    static constexpr std::array<bool, 256> plain = plainTable();
    bool all = true;
    for (char c : text) all &= plain[static_cast<unsigned char>(c)];
    return all;
}

}  // namespace

std::string LANEnvelope::encode() const {
    // A reply box runs to megabytes of base64; base64 never needs escaping, so
    // it is copied as is instead of going through the escaping JSON writer.
    if (needsNoEscaping(publicKey) && needsNoEscaping(box)) {
        std::string out;
        out.reserve(publicKey.size() + box.size() + 80);
        out += "{\"version\":";
        out += std::to_string(version);
        out += ",\"publicKey\":\"";
        out += publicKey;
        out += "\",\"sequence\":";
        out += std::to_string(sequence);
        out += ",\"box\":\"";
        out += box;
        out += "\"}";
        return out;
    }
    Json value = Json::object();
    value["version"] = version;
    value["publicKey"] = publicKey;
    value["sequence"] = sequence;
    value["box"] = box;
    return json::dump(value);
}

}  // namespace vel
