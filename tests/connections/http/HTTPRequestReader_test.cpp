#include "connections/http/HTTPRequestReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connections/http/HTTPTarget.h"

namespace vel {
namespace {

using State = HTTPRequestReader::State;

// Everything a reader decided, in one comparable value.
struct Outcome {
    State state = State::reading;
    std::optional<HTTPRefusal> refusal;
    std::string method, path;
    std::map<std::string, std::string> query, headers;
    std::string body;

    bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(HTTPRequestReader& reader) {
    Outcome out;
    out.state = reader.state();
    if (out.state == State::refused) out.refusal = reader.refusal();
    if (out.state == State::complete) {
        const HTTPRequest& r = reader.request();
        out.method = r.method;
        out.path = r.path;
        out.query = r.query;
        out.headers = r.headers;
        out.body = toString(r.body);
    }
    return out;
}

Outcome readPieces(const std::vector<std::string>& pieces) {
    HTTPRequestReader reader;
    for (const auto& piece : pieces) reader.append(piece);
    return outcomeOf(reader);
}

Outcome readWhole(const std::string& bytes) {
    return readPieces({bytes});
}

std::string describe(const Outcome& o) {
    std::string s = o.state == State::complete ? "complete" : o.state == State::refused ? "refused" : "reading";
    if (o.refusal) s += " refusal=" + std::to_string(static_cast<int>(*o.refusal));
    s += " method=" + o.method + " path=" + o.path + " body=" + std::to_string(o.body.size());
    return s;
}

std::string padHeader(std::size_t sectionSize) {
    // A request whose header section, blank line included, is exactly
    // sectionSize bytes.
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::size_t fixed = head.size() + 4;
    head.append(sectionSize - fixed, 'a');
    head += "\r\n\r\n";
    return head;
}

struct WholeCase {
    const char* name;
    std::string bytes;
    State state;
    std::optional<HTTPRefusal> refusal = std::nullopt;
    std::string body = {};
};

TEST(HTTPRequestReader, DecidesEachRequestAsAWhole) {
    const std::vector<WholeCase> cases = {
        {"no length means no body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::complete},
        {"zero length answers at once", "POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::complete},
        {"runs of spaces are one separator", "GET  /  HTTP/1.1\r\n\r\n", State::complete},
        {"version is not examined", "GET / banana\r\n\r\n", State::complete},
        {"two pieces", "GET /\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"four pieces", "GET / HTTP/1.1 x\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"empty request line", "\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"tabs do not separate", "GET\t/\tHTTP/1.1\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"bad request line wins over bad length", "GET /\r\nContent-Length: x\r\n\r\n", State::refused,
         HTTPRefusal::badRequest},
        {"transfer-encoding refused even with a length",
         "POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nhi", State::refused,
         HTTPRefusal::badContentLength},
        {"empty transfer-encoding still refused", "GET / HTTP/1.1\r\ntransfer-encoding:\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"largest length waits for its body", "POST / HTTP/1.1\r\nContent-Length: 7900000\r\n\r\n", State::reading},
        {"one over the largest length", "POST / HTTP/1.1\r\nContent-Length: 7900001\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", State::refused, HTTPRefusal::badContentLength},
        {"length with exponent", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"length in hex", "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"two lengths in one value", "POST / HTTP/1.1\r\nContent-Length: 1 1\r\n\r\nx", State::refused,
         HTTPRefusal::badContentLength},
        {"length beyond 64 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"double sign", "POST / HTTP/1.1\r\nContent-Length: +-1\r\n\r\n", State::refused,
         HTTPRefusal::badContentLength},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", State::refused,
         HTTPRefusal::badContentLength},
        {"minus zero", "POST / HTTP/1.1\r\nContent-Length: -0\r\n\r\n", State::refused, HTTPRefusal::badContentLength},
        {"padding around the length", "POST / HTTP/1.1\r\nContent-Length:  3 \r\n\r\nabc", State::complete,
         std::nullopt, "abc"},
        {"leading zeros", "POST / HTTP/1.1\r\nContent-Length: 003\r\n\r\nabc", State::complete, std::nullopt, "abc"},
        {"second length after a bad one", "POST / HTTP/1.1\r\nContent-Length: x\r\ncontent-length: 2\r\n\r\nhi",
         State::refused, HTTPRefusal::badContentLength},
        {"second length that agrees", "POST / HTTP/1.1\r\nContent-Length: 2\r\nCONTENT-LENGTH: 2\r\n\r\nhi",
         State::refused, HTTPRefusal::badContentLength},
        {"second length that differs", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 0\r\n\r\nhi",
         State::refused, HTTPRefusal::badContentLength},
        {"a space before the colon hides the length", "POST / HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello",
         State::complete},
        {"bytes after the body are ignored", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET / HTTP/1.1\r\n\r\n",
         State::complete, std::nullopt, "hi"},
        {"body short of its length waits", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nhi", State::reading},
        {"bare LF never ends the header", "GET / HTTP/1.1\n\nGET / HTTP/1.1\n\n", State::reading},
        {"not UTF-8 before the blank line", "GET /\xff HTTP/1.1\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"overlong UTF-8 is not UTF-8", "GET /\xc0\xaf HTTP/1.1\r\n\r\n", State::refused, HTTPRefusal::badRequest},
        {"encoded surrogate is not UTF-8", "GET /\xed\xa0\x80 HTTP/1.1\r\n\r\n", State::refused,
         HTTPRefusal::badRequest},
        {"not UTF-8 in a header value", "GET / HTTP/1.1\r\nX-Name: caf\xe9\r\n\r\n", State::refused,
         HTTPRefusal::badRequest},
        {"not UTF-8 wins over a bad length", "POST / HTTP/1.1\r\nContent-Length: +1\r\nX: \xff\r\n\r\n", State::refused,
         HTTPRefusal::badRequest},
        {"UTF-8 in a header value is fine", "GET / HTTP/1.1\r\nX-Name: caf\xc3\xa9\r\n\r\n", State::complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = readWhole(c.bytes);
        EXPECT_EQ(got.state, c.state) << describe(got);
        EXPECT_EQ(got.refusal, c.refusal) << describe(got);
        EXPECT_EQ(got.body, c.body);
    }
}

TEST(HTTPRequestReader, KeepsMethodTargetAndHeadersAsTheRulesSay) {
    const Outcome o = readWhole(
        "get /a%20b?x=1&x=2&y HTTP/1.0\r\n"
        "HOST:  example  \r\n"
        "X-Dup: first\r\n"
        "x-dup: second\r\n"
        "this line has no colon\r\n"
        "Content-Length : 9\r\n"
        "X-Empty:\r\n"
        "X-Tabs:\t value\t\r\n"
        "X-Colons: a:b:c\r\n"
        "\r\n");
    ASSERT_EQ(o.state, State::complete);
    EXPECT_EQ(o.method, "get");
    EXPECT_EQ(o.path, "/a b");
    EXPECT_EQ(o.query, (std::map<std::string, std::string>{{"x", "2"}}));
    EXPECT_EQ(o.headers, (std::map<std::string, std::string>{{"host", "example"},
                                                             {"x-dup", "second"},
                                                             {"content-length ", "9"},
                                                             {"x-empty", ""},
                                                             {"x-tabs", "value"},
                                                             {"x-colons", "a:b:c"}}));
    EXPECT_EQ(o.body, "");
}

TEST(HTTPRequestReader, HeaderLimitCountsBytesReceivedNotTheSizeOfAnyRead) {
    // Without a blank line: 16,384 buffered bytes still wait, one more is refused.
    for (std::size_t size : {std::size_t{16383}, std::size_t{16384}, std::size_t{16385}}) {
        SCOPED_TRACE(size);
        const Outcome got = readWhole(std::string(size, 'a'));
        EXPECT_EQ(got.state, size > 16384 ? State::refused : State::reading);
        if (size > 16384) {
            EXPECT_EQ(got.refusal, HTTPRefusal::headerTooLarge);
        }
    }
    // With one: the blank line may end at byte 16,385 at the latest, wherever
    // the reads were cut, including a 20,000-byte header in a single read.
    struct Case {
        std::size_t section;
        State state;
    };
    for (const Case& c : std::vector<Case>{
             {16384, State::complete}, {16385, State::complete}, {16386, State::refused}, {20000, State::refused}}) {
        SCOPED_TRACE(c.section);
        const std::string bytes = padHeader(c.section);
        ASSERT_EQ(bytes.size(), c.section);
        EXPECT_EQ(readWhole(bytes).state, c.state);
        std::vector<std::string> bytewise;
        for (char ch : bytes) bytewise.emplace_back(1, ch);
        EXPECT_EQ(readPieces(bytewise).state, c.state);
    }
}

TEST(HTTPRequestReader, UnreadableHeadIsRefusedAtItsBlankLine) {
    // Not UTF-8 is settled only by the blank line: until then the head may
    // still be cut off by the header limit, whatever the reads.
    HTTPRequestReader reader;
    EXPECT_EQ(reader.append("GET /\xfe HTTP/1.1\r\n"), State::reading);
    EXPECT_FALSE(reader.headRead());
    EXPECT_EQ(reader.append("\r\n"), State::refused);
    EXPECT_EQ(reader.refusal(), HTTPRefusal::badRequest);
    EXPECT_TRUE(reader.headRead());

    HTTPRequestReader endless;
    EXPECT_EQ(endless.append("GET /\xfe HTTP/1.1\r\n"), State::reading);
    EXPECT_EQ(endless.append(std::string(16384, 'x')), State::refused);
    EXPECT_EQ(endless.refusal(), HTTPRefusal::headerTooLarge);
}

TEST(HTTPRequestReader, HeadIsReadOnceItsBlankLineIsTaken) {
    HTTPRequestReader reader;
    EXPECT_FALSE(reader.headRead());
    reader.append("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r");
    EXPECT_FALSE(reader.headRead());
    EXPECT_EQ(reader.append("\nab"), State::reading);
    EXPECT_TRUE(reader.headRead());
    EXPECT_EQ(reader.append("cd"), State::complete);
    EXPECT_TRUE(reader.headRead());
}

TEST(HTTPRequestReader, LargestBodyIsTakenExactlyAndNothingBeyondIsKept) {
    const std::string head = "POST /up HTTP/1.1\r\nContent-Length: 7900000\r\n\r\n";
    std::string body(7'900'000, 'b');
    body.front() = 'F';
    body.back() = 'L';
    HTTPRequestReader reader;
    reader.append(head);
    // Arrives in 64 KiB reads, as from the socket, followed by more than the
    // whole-request limit of trailing bytes.
    for (std::size_t at = 0; at < body.size(); at += 65536) reader.append(std::string_view(body).substr(at, 65536));
    ASSERT_EQ(reader.state(), State::complete);
    EXPECT_EQ(reader.append(std::string(200'000, 'z')), State::complete);
    EXPECT_EQ(toString(reader.request().body), body);
}

// Requests that exercise every decision; each must come out the same however
// its bytes are cut.
const std::vector<std::string>& splitCorpus() {
    static const std::vector<std::string> corpus = {
        "GET /a%20b?x=1&x=2&y HTTP/1.1\r\nHost: h\r\n\r\n",
        "POST /api/secure HTTP/1.1\r\nContent-Length: 11\r\nOrigin: o\r\n\r\nhello world trailing",
        "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello",
        "POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\r\n\n\r\n\r\n",
        "GET /\xc3 HTTP/1.1\r\n\r\nmore",
        "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
        "GET / HTTP/1.1\r\nX: y\r\n\r",
        "\r\n\r\n\r\n\r\n",
    };
    return corpus;
}

TEST(HTTPRequestReader, OutcomeDoesNotDependOnWhereReadsAreCut) {
    for (const std::string& bytes : splitCorpus()) {
        SCOPED_TRACE(bytes);
        const Outcome whole = readWhole(bytes);
        std::vector<std::string> bytewise;
        for (char ch : bytes) bytewise.emplace_back(1, ch);
        EXPECT_EQ(readPieces(bytewise), whole) << describe(readPieces(bytewise));
        for (std::size_t a = 0; a <= bytes.size(); ++a) {
            for (std::size_t b = a; b <= bytes.size(); ++b) {
                const Outcome split = readPieces({bytes.substr(0, a), bytes.substr(a, b - a), bytes.substr(b)});
                ASSERT_EQ(split, whole) << "cut at " << a << " and " << b << ": " << describe(split);
            }
        }
    }
}

TEST(HTTPRequestReader, OutcomeAroundTheHeaderLimitDoesNotDependOnCuts) {
    for (std::size_t section : {std::size_t{16385}, std::size_t{16386}}) {
        const std::string bytes = padHeader(section) + "tail";
        const Outcome whole = readWhole(bytes);
        for (std::size_t cut : {std::size_t{1}, std::size_t{16380}, std::size_t{16384}, std::size_t{16385},
                                std::size_t{16386}, bytes.size() - 1})
            EXPECT_EQ(readPieces({bytes.substr(0, cut), bytes.substr(cut)}), whole) << section << " cut " << cut;
    }
}

TEST(HTTPRequestReader, RefusalRepliesCarryTheirStatusAndText) {
    struct Case {
        HTTPRefusal refusal;
        int status;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{HTTPRefusal::headerTooLarge, 431, "Header too large"},
                                           {HTTPRefusal::badRequest, 400, "Bad request"},
                                           {HTTPRefusal::badContentLength, 400, "Bad content length"}}) {
        const HTTPResponse reply = refusalReply(c.refusal);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.type, "application/json");
        EXPECT_EQ(Json::parse(toString(reply.data)), (Json{{"error", c.text}}));
    }
}

TEST(HTTPTarget, PathAndQueryFollowUrlRules) {
    using Query = std::map<std::string, std::string>;
    struct Case {
        const char* target;
        std::string path;
        Query query;
    };
    const std::vector<Case> cases = {
        {"/a%20b?x=1&x=2&y", "/a b", {{"x", "2"}}},
        {"/?x=1&x", "/", {}},
        {"/?x&x=1", "/", {{"x", "1"}}},
        {"/p?a=%41%2f&b=", "/p", {{"a", "A/"}, {"b", ""}}},
        {"/p?a==b&=v", "/p", {{"a", "=b"}, {"", "v"}}},
        {"/a+b?q=a+b", "/a+b", {{"q", "a+b"}}},
        {"/%C3%A9t%C3%A9", "/\xc3\xa9t\xc3\xa9", {}},
        {"/%2e%2e%2fetc", "/../etc", {}},
        {"/p#frag?x=1", "/p", {}},
        {"/p?x=1#f", "/p", {{"x", "1"}}},
        {"?a=1", "", {{"a", "1"}}},
        {"@elsewhere/x?k=v", "/x", {{"k", "v"}}},
        {":8080/x", "/x", {}},
        {"*", "", {}},
        // Unreadable targets leave both empty.
        {"/%zz?a=1", "", {}},
        {"/%4", "", {}},
        {"/%FF?a=1", "", {}},
        {"/?a=%C0%AF", "", {}},
        {"/\xc3\xa9", "", {}},
        {"/a\"b", "", {}},
        {"/a<b>", "", {}},
        {"/a\\b", "", {}},
        {":port/x", "", {}},
        {"/a|b", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HTTPTarget t = HTTPTarget::parse(c.target);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.query, c.query);
    }
    const HTTPTarget nul = HTTPTarget::parse("/a%00b");
    EXPECT_EQ(nul.path, std::string("/a\0b", 4));
}

// What a request relayed inside another (the encrypted channel's) may name:
// a path here, never another server.
TEST(HTTPTarget, APathAloneNamesNoOtherServer) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/api/state?client=a", "/api/state"},
        {"/a//b", "/a//b"},
        {"/", "/"},
        {"//host/api/state", std::nullopt},
        {"//127.0.0.1:49217/api/state", std::nullopt},
        {"//", std::nullopt},
        {"http://host/api/state", std::nullopt},
        {"@host/api/state", std::nullopt},
        {":49217/api/state", std::nullopt},
        {"api/state", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [target, path] : cases) {
        SCOPED_TRACE(target);
        const std::optional<HTTPTarget> parsed = HTTPTarget::parsePath(target);
        ASSERT_EQ(parsed.has_value(), path.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->path, *path);
        }
    }
}

TEST(HTTPResponse, HeadHasTheFixedLinesInOrder) {
    HTTPResponse response;
    response.status = 404;
    response.type = "text/html; charset=utf-8";
    response.data = toBytes("<p>gone</p>");
    response.headers = {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "https://o.example"}};
    EXPECT_EQ(response.head(),
              "HTTP/1.1 404 Response\r\n"
              "Content-Type: text/html; charset=utf-8\r\n"
              "Content-Length: 11\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "Access-Control-Allow-Origin: https://o.example\r\n"
              "Vary: Origin\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(HTTPResponse, ExtraHeadersThatCouldSplitTheHeadAreDropped) {
    HTTPResponse response;
    response.headers = {
        {"X-Good", "yes"}, {"X-Bad", "a\r\nSet-Cookie: s=1"}, {"X-Lf", "a\nb"}, {"X-Cr\r", "v"}, {"X-Also-Good", "ok"}};
    EXPECT_EQ(response.head(),
              "HTTP/1.1 200 Response\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 0\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Also-Good: ok\r\n"
              "X-Good: yes\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(HTTPResponse, JsonThatCannotBeWrittenBecomesAnEmptyObject) {
    EXPECT_EQ(toString(HTTPResponse::json(Json{{"a", 1}, {"b", "c/d"}}).data), R"({"a":1,"b":"c/d"})");
    EXPECT_EQ(toString(HTTPResponse::json(Json{{"x", {1.0, std::nan("")}}}).data), "{}");
    EXPECT_EQ(toString(HTTPResponse::json(Json{{"x", "\xff"}}).data), "{}");
    const HTTPResponse error = HTTPResponse::error(503, "Busy");
    EXPECT_EQ(error.status, 503);
    EXPECT_EQ(toString(error.data), R"({"error":"Busy"})");
    EXPECT_TRUE(error.headers.empty());
}

}  // namespace
}  // namespace vel
