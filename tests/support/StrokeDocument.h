#pragma once
// A state document full of strokes, as the hub sends it to a device: what the
// LZFSE tests and benchmarks compress when the checked-in vectors are too
// small.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vel::test {

// At least `bytes` of compact state-document JSON: strokes of 20 to 200
// points at five decimals, the tools and colours varying per stroke. The
// same `seed` gives the same document.
inline std::string strokeDocument(std::size_t bytes, std::uint64_t seed = 0x5eed) {
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    // 0.xxxxx with the trailing zeros left off, as the hub writes doubles.
    auto coordinate = [&](std::string& out) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05u", unsigned(next() % 100000));
        std::size_t n = 5;
        while (n > 1 && digits[n - 1] == '0') --n;
        out += "0.";
        out.append(digits, n);
    };
    static const char* const tools[] = {"pen", "pen", "highlighter", "arrow"};
    std::string out = "{\"revision\":" + std::to_string(next() % 1000) + ",\"strokes\":[";
    for (std::size_t stroke = 0; out.size() < bytes; ++stroke) {
        char head[128];
        std::snprintf(head, sizeof head,
                      "%s{\"id\":\"st-%zu\",\"tool\":\"%s\",\"color\":\"#%06x\",\"width\":4.0,\"points\":[",
                      stroke == 0 ? "" : ",", stroke, tools[next() % 4], unsigned(next() & 0xffffff));
        out += head;
        const std::size_t points = 20 + next() % 181;
        for (std::size_t p = 0; p < points; ++p) {
            out += p == 0 ? "{\"x\":" : ",{\"x\":";
            coordinate(out);
            out += ",\"y\":";
            coordinate(out);
            out += ",\"pressure\":1.0}";
        }
        out += "]}";
    }
    out += "],\"board\":\"none\",\"serverTime\":1700000000.25}";
    return out;
}

}  // namespace vel::test
