#include "platform/linux/update/HttpsFetch.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "system/UpdateManifest.h"

namespace vel {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    const FetchSink* sink = nullptr;
    const FetchCancelled* cancelled = nullptr;
    bool overCap = false;
    bool sinkRefused = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.received += length;
    if (transfer.received > transfer.maxBytes) {
        transfer.overCap = true;
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the final answer's body is anyone's business.
    if (status != 200) return length;
    if (!(*transfer.sink)(data, length)) {
        transfer.sinkRefused = true;
        return 0;
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.cancelled && *transfer.cancelled && (*transfer.cancelled)() ? 1 : 0;
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

HttpsOptions HttpsOptions::fromEnvironment() {
    HttpsOptions options;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) options.caFile = file;
    return options;
}

bool isAllowedRedirect(const std::string& target) {
    std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return false;
    return urlPart(url.get(), CURLUPART_SCHEME) == "https" &&
           urlPart(url.get(), CURLUPART_HOST) == std::string(UpdateManifest::host) &&
           !urlPart(url.get(), CURLUPART_PORT) && !urlPart(url.get(), CURLUPART_USER) &&
           !urlPart(url.get(), CURLUPART_PASSWORD);
}

FetchOutcome httpsGet(const std::string& firstURL, const HttpsOptions& options, double timeoutSeconds,
                      std::uint64_t maxBytes, const FetchSink& sink, const FetchCancelled& cancelled) {
    initialiseOnce();
    std::unique_ptr<curl_slist, SlistFree> connectTo;
    if (options.loopbackPort != 0) {
        // Tests reach a server of their own; nothing else may be dialled.
        std::string address;
        if (options.loopbackAddress == "127.0.0.1") address = "127.0.0.1";
        if (options.loopbackAddress == "::1") address = "[::1]";
        if (address.empty()) return FetchOutcome::transport;
        const std::string entry =
            std::string(UpdateManifest::host) + ":443:" + address + ":" + std::to_string(options.loopbackPort);
        connectTo.reset(curl_slist_append(nullptr, entry.c_str()));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string url = firstURL;
    for (int hop = 0; hop <= options.maxRedirects; ++hop) {
        std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
        if (!curl) return FetchOutcome::transport;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return FetchOutcome::transport;
        Transfer transfer;
        transfer.curl = curl.get();
        transfer.maxBytes = maxBytes;
        transfer.sink = &sink;
        transfer.cancelled = &cancelled;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<long long>(left, 15000)));
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        const CURLcode result = curl_easy_perform(c);
        if (transfer.overCap || result == CURLE_FILESIZE_EXCEEDED) return FetchOutcome::tooLarge;
        if (transfer.sinkRefused) return FetchOutcome::sinkFailed;
        if (result != CURLE_OK) return FetchOutcome::transport;
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) return FetchOutcome::ok;
        if (status < 300 || status > 399) return FetchOutcome::badStatus;
        char* location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (!location || !isAllowedRedirect(location)) return FetchOutcome::refusedRedirect;
        url = location;
    }
    return FetchOutcome::refusedRedirect;
}

}  // namespace vel
