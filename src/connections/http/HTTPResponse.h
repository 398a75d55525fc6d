#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Crypto.h"
#include "base/Json.h"
#include "base/TextRuns.h"

namespace vel {

// One reply, built by the handler.
struct HTTPResponse {
    int status = 200;
    std::string type = "application/json";
    Bytes data;
    // Text that follows `data` in the body, held rather than copied: a
    // document of megabytes written once is sent to every device that asks
    // for it from the same bytes. Each run is followed by text of this reply's
    // own.
    using SharedRun = TextRuns::Run;
    std::vector<SharedRun> shared;
    // Written after the fixed protective headers. A pair whose name or value
    // holds CR or LF is dropped rather than let it split the head.
    std::map<std::string, std::string> headers;

    // The compact JSON text of `value`; "{}" when it cannot be written (a
    // number that is not finite, a string that is not UTF-8), so a reply never
    // carries half a document.
    static HTTPResponse json(const Json& value, int status = 200);
    // {"error": text} with the given status: the shape of every error reply.
    static HTTPResponse error(int status, std::string_view text);

    // The status line and header section, ending with the blank line.
    std::string head() const;
    // The whole body: `data`, then each shared run and the text after it.
    std::size_t bodySize() const;
    Bytes body() const;
    // Hands every piece of the body in order to sink(std::string_view).
    template <typename Sink>
    void forEachBodyPiece(Sink&& sink) const {
        if (!data.empty()) sink(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        for (const SharedRun& run : shared) {
            if (run.shared && !run.shared->empty()) sink(std::string_view(*run.shared));
            if (!run.after.empty()) sink(std::string_view(run.after));
        }
    }
};

}  // namespace vel
