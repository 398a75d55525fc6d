#include "connections/lan/Base64.h"

#include <array>

namespace vel::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kTable = makeTable();

// Two characters for every 12 bits: a sealed reply of megabytes is encoded
// with two lookups per three bytes instead of four.
constexpr std::array<std::array<char, 2>, 4096> makePairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (int i = 0; i < 4096; ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}

constexpr auto kPairs = makePairs();

void appendRaw(std::string& out, const std::uint8_t* data, std::size_t size) {
    // Writes through a pointer into space reserved once: replies run to
    // megabytes and push_back's capacity check per character shows up there.
    const std::size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        const auto& high = kPairs[v >> 12];
        const auto& low = kPairs[v & 4095];
        o[0] = high[0];
        o[1] = high[1];
        o[2] = low[0];
        o[3] = low[1];
        o += 4;
    }
    std::size_t rest = size - i;
    if (rest == 1) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (rest == 2) {
        std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
}

std::string encodeRaw(const std::uint8_t* data, std::size_t size) {
    std::string out;
    appendRaw(out, data, size);
    return out;
}

}  // namespace

std::string encode(const Bytes& bytes) {
    return encodeRaw(bytes.data(), bytes.size());
}

std::string encode(std::string_view bytes) {
    return encodeRaw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void appendEncoded(std::string& out, const std::uint8_t* data, std::size_t size) {
    appendRaw(out, data, size);
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (int j = 0; j < 4 - pad; ++j) {
            std::int8_t d = kTable[static_cast<unsigned char>(text[i + j])];
            if (d < 0) return std::nullopt;  // also '=' anywhere but the tail
            v |= std::uint32_t(d) << (18 - 6 * j);
        }
        if (pad == 2) {
            if (v & 0xFFFF) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(v >> 16));
        } else if (pad == 1) {
            if (v & 0xFF) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

}  // namespace vel::base64
