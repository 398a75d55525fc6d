#include "connections/http/HTTPRequestReader.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "connections/http/HTTPTarget.h"

namespace vel {
namespace {

constexpr std::string_view blankLine = "\r\n\r\n";
// The blank line may end at byte maxHeaderBytes + 1 at the latest: with one
// byte per read, that is the last read before the buffer holds more than
// maxHeaderBytes without it.
constexpr std::size_t headerWindow = HTTPRequestReader::maxHeaderBytes + 1;

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A length is digits and nothing else. A sign is refused rather than read:
// a peer in front of this server that takes "+5" for something else would
// frame the body differently, which is how requests get smuggled. nullopt
// when it is not one or does not fit 64 bits.
std::optional<std::int64_t> parseLength(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

HTTPResponse refusalReply(HTTPRefusal refusal) {
    switch (refusal) {
        case HTTPRefusal::headerTooLarge:
            return HTTPResponse::error(431, "Header too large");
        case HTTPRefusal::badRequest:
            return HTTPResponse::error(400, "Bad request");
        case HTTPRefusal::badContentLength:
            return HTTPResponse::error(400, "Bad content length");
    }
    return HTTPResponse::error(400, "Bad request");
}

HTTPRequestReader::State HTTPRequestReader::refuse(HTTPRefusal refusal) {
    refusal_ = refusal;
    state_ = State::refused;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return state_;
}

HTTPRequestReader::State HTTPRequestReader::append(std::string_view bytes) {
    if (state_ != State::reading || bytes.empty()) return state_;
    if (inBody_) return takeBody(bytes);
    received_ += bytes.size();
    buffer_.append(bytes);
    return readHeader();
}

HTTPRequestReader::State HTTPRequestReader::readHeader() {
    const std::size_t limit = std::min(buffer_.size(), headerWindow);
    const std::string_view window(buffer_.data(), limit);
    const std::size_t from = scanned_ >= 3 ? scanned_ - 3 : 0;
    const auto found = window.find(blankLine, from);
    if (found == std::string_view::npos) {
        scanned_ = limit;
        if (buffer_.size() > maxHeaderBytes) return refuse(HTTPRefusal::headerTooLarge);
        return state_;
    }

    const std::size_t headerEnd = found + blankLine.size();
    const std::string_view text(buffer_.data(), found);
    // Nothing later can mend a head that is not UTF-8: answer now rather than
    // leave the peer waiting for the deadline.
    if (!isValidUtf8(text)) return refuse(HTTPRefusal::badRequest);
    if (parseHeader(text) != State::reading) return state_;

    inBody_ = true;
    if (contentLength_ == 0) {
        state_ = State::complete;
    } else {
        // Grown as bytes come rather than reserved from the announced length,
        // so a peer that only announces a large body costs nothing.
        request_.body.reserve(std::min<std::size_t>(contentLength_, 64 * 1024));
        if (buffer_.size() > headerEnd) takeBody(std::string_view(buffer_).substr(headerEnd));
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    return state_;
}

HTTPRequestReader::State HTTPRequestReader::parseHeader(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }

    // Runs of spaces count as one; tabs are not separators.
    std::vector<std::string_view> pieces;
    const std::string_view requestLine = lines.front();
    for (std::size_t start = 0; start < requestLine.size();) {
        const auto end = std::min(requestLine.find(' ', start), requestLine.size());
        if (end > start) pieces.push_back(requestLine.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 3) return refuse(HTTPRefusal::badRequest);

    std::size_t lengthLines = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        // The name is deliberately not trimmed: "Content-Length :" is some
        // other field, so a length hidden that way is never believed.
        std::string name = asciiLower(lines[i].substr(0, colon));
        if (name == "content-length") ++lengthLines;
        request_.headers[std::move(name)] = std::string(trimBlanks(lines[i].substr(colon + 1)));
    }

    // Without chunked decoding a Transfer-Encoding body cannot be delimited;
    // trusting Content-Length beside it is how requests get smuggled.
    if (request_.headers.count("transfer-encoding")) return refuse(HTTPRefusal::badContentLength);
    // Two lengths are refused even when they agree: which one a peer in front
    // of this server believes is anyone's guess.
    if (lengthLines > 1) return refuse(HTTPRefusal::badContentLength);
    std::int64_t length = 0;
    if (auto it = request_.headers.find("content-length"); it != request_.headers.end()) {
        auto parsed = parseLength(it->second);
        if (!parsed || *parsed > maxContentLength) return refuse(HTTPRefusal::badContentLength);
        length = *parsed;
    }
    contentLength_ = static_cast<std::size_t>(length);

    request_.method = std::string(pieces[0]);
    HTTPTarget target = HTTPTarget::parse(pieces[1]);
    request_.path = std::move(target.path);
    request_.query = std::move(target.query);
    return state_;
}

HTTPRequestReader::State HTTPRequestReader::takeBody(std::string_view bytes) {
    const std::size_t wanted = contentLength_ - request_.body.size();
    const std::size_t take = std::min(wanted, bytes.size());
    request_.body.insert(request_.body.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (request_.body.size() == contentLength_) state_ = State::complete;
    return state_;
}

}  // namespace vel
