#include "connections/lan/LANPairing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel {
namespace {

// The P-256 generator in uncompressed form: a real point whose base64 holds
// both "+" and "/".
const std::string kKey = "BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU=";
const std::string kKeyEncoded =
    "BGsX0fLhLEJH%2BLzm5WOkQPJ3A32BLeszoPShOUXYmMKWT%2BNC4v4af5uO5%2BtKfA%2BeFivOM1drMV7Oy7ZAaDe%2FUfU%3D";
const std::string kPairingToken = "0123456789abcdef0123456789ABCDEF";

const std::string kPrefix = "https://controller.vellora.example/controller/#";
const std::string kEndpointItem = "endpoint=http%3A%2F%2F192.168.1.20%3A49217";
const std::string kTokenItem = "token=" + kPairingToken;
const std::string kKeyItem = "key=" + kKeyEncoded;

std::string fragment(const std::string& endpoint = kEndpointItem, const std::string& token = kTokenItem,
                     const std::string& key = kKeyItem) {
    return endpoint + "&" + token + "&" + key;
}
std::string valid() {
    return kPrefix + fragment();
}

TEST(LANPairingTest, BuiltLinkHasTheExpectedText) {
    EXPECT_EQ(LANPairing::link("192.168.1.20", kPairingToken, kKey), valid());
}

TEST(LANPairingTest, BuiltLinksParseBackToTheSameValues) {
    struct Case {
        std::string address;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", kPairingToken},
        {"10.0.0.5", "ffffffffffffffffffffffffffffffff"},
        {"172.31.255.1", "ABCDEFABCDEFABCDEFABCDEFABCDEF00"},
        {"169.254.3.4", kPairingToken},
        {"mymac.local", kPairingToken},
        {"Mac-mini.local", kPairingToken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string link = LANPairing::link(c.address, c.token, kKey);
        EXPECT_EQ(link.find('+'), std::string::npos) << link;
        const auto parsed = LANPairing::parse(link);
        ASSERT_TRUE(parsed.has_value()) << link;
        EXPECT_EQ(parsed->endpoint, "http://" + c.address + ":49217/api/secure");
        EXPECT_EQ(parsed->host, c.address);
        EXPECT_EQ(parsed->token, c.token);
        EXPECT_EQ(parsed->hostPublic, kKey);
    }
}

TEST(LANPairingTest, LinksFromUnusableAddressesDoNotParseBack) {
    for (const std::string address : {"8.8.8.8", "fe80::1", "[fe80::1]", "127.0.0.1", "192.168.1.20/x"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(LANPairing::parse(LANPairing::link(address, kPairingToken, kKey)).has_value());
    }
}

TEST(LANPairingTest, AcceptsUnusualButLegalSpellings) {
    struct Case {
        const char* what;
        std::string link;
        std::string endpoint;
        std::string hostPublic;
    };
    const std::string endpoint = "http://192.168.1.20:49217/api/secure";
    const std::vector<Case> cases = {
        {"items in another order", kPrefix + kKeyItem + "&" + kEndpointItem + "&" + kTokenItem, endpoint, kKey},
        {"other origin", "https://www.vellora.example/controller/#" + fragment(), endpoint, kKey},
        {"endpoint not escaped", kPrefix + fragment("endpoint=http://192.168.1.20:49217"), endpoint, kKey},
        {"escaped item names",
         kPrefix + "%65ndpoint=http%3A%2F%2F192.168.1.20%3A49217&t%6Fken=" + kPairingToken +
             "&%6B%65%79=" + kKeyEncoded,
         endpoint, kKey},
        {"lower-case escapes", kPrefix + fragment("endpoint=http%3a%2f%2f192.168.1.20%3a49217"), endpoint, kKey},
        {"raw plus is not a space", kPrefix + fragment(kEndpointItem, kTokenItem, "key=" + kKey.substr(0, 87) + "%3D"),
         endpoint, kKey},
        {"escaped token digits", kPrefix + fragment(kEndpointItem, "token=%30123456789abcdef0123456789ABCDEF"),
         endpoint, kKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = LANPairing::parse(c.link);
        ASSERT_TRUE(parsed.has_value()) << c.link;
        EXPECT_EQ(parsed->endpoint, c.endpoint);
        EXPECT_EQ(parsed->hostPublic, c.hostPublic);
    }
}

TEST(LANPairingTest, RefusesEveryBrokenRule) {
    const std::string origin = "https://controller.vellora.example";
    const std::string tail = "/controller/#" + fragment();
    auto withEndpoint = [](const std::string& e) { return kPrefix + fragment("endpoint=" + e); };
    auto withToken = [](const std::string& t) { return kPrefix + fragment(kEndpointItem, "token=" + t); };
    auto withKey = [](const std::string& k) { return kPrefix + fragment(kEndpointItem, kTokenItem, "key=" + k); };
    struct Case {
        const char* what;
        std::string link;
    };
    const std::vector<Case> cases = {
        // The outer URL.
        {"empty", ""},
        {"no scheme", "controller.vellora.example" + tail},
        {"scheme http", "http://controller.vellora.example" + tail},
        {"scheme upper-case", "HTTPS://controller.vellora.example" + tail},
        {"host upper-case", "https://Controller.vellora.example" + tail},
        {"unknown origin", "https://evil.example" + tail},
        {"origin as a suffix", "https://controller.vellora.example.evil.example" + tail},
        {"escaped host", "https://controller%2Evellora.example" + tail},
        {"explicit 443", origin + ":443" + tail},
        {"empty port", origin + ":" + tail},
        {"user name", "https://user@controller.vellora.example" + tail},
        {"user and password", "https://user:pw@controller.vellora.example" + tail},
        {"empty user information", "https://@controller.vellora.example" + tail},
        {"path without final slash", origin + "/controller#" + fragment()},
        {"longer path", origin + "/controller/x#" + fragment()},
        {"path upper-case", origin + "/Controller/#" + fragment()},
        {"empty query", origin + "/controller/?#" + fragment()},
        {"query", origin + "/controller/?a=b#" + fragment()},
        {"no fragment", origin + "/controller/"},
        {"empty fragment", kPrefix},
        {"second hash", kPrefix + fragment() + "#x"},
        {"space", kPrefix + fragment() + " "},
        {"raw non-ASCII", kPrefix + fragment() + "\xC3\xA9"},
        // The items.
        {"fourth item", kPrefix + fragment() + "&x=1"},
        {"trailing ampersand", kPrefix + fragment() + "&"},
        {"repeated token", kPrefix + kEndpointItem + "&" + kTokenItem + "&" + kTokenItem},
        {"unknown name instead of key", kPrefix + fragment(kEndpointItem, kTokenItem, "kex=" + kKeyEncoded)},
        {"name upper-case", kPrefix + fragment(kEndpointItem, kTokenItem, "KEY=" + kKeyEncoded)},
        {"key without value", kPrefix + fragment(kEndpointItem, kTokenItem, "key")},
        {"truncated escape", withKey(kKeyEncoded + "%3")},
        {"escape of non-hex", withKey(kKeyEncoded.substr(0, kKeyEncoded.size() - 3) + "%3G")},
        {"lone percent", withToken(kPairingToken + "%")},
        {"escaped invalid UTF-8", kPrefix + fragment() + "&%FF=1"},
        // The endpoint.
        {"endpoint without value", kPrefix + fragment("endpoint")},
        {"endpoint empty", withEndpoint("")},
        {"endpoint trailing slash", withEndpoint("http%3A%2F%2F192.168.1.20%3A49217%2F")},
        {"endpoint with path", withEndpoint("http%3A%2F%2F192.168.1.20%3A49217%2Fapi%2Fsecure")},
        {"endpoint port 80", withEndpoint("http%3A%2F%2F192.168.1.20%3A80")},
        {"endpoint no port", withEndpoint("http%3A%2F%2F192.168.1.20")},
        {"endpoint empty port", withEndpoint("http%3A%2F%2F192.168.1.20%3A")},
        {"endpoint port with a leading zero", withEndpoint("http%3A%2F%2F192.168.1.20%3A049217")},
        {"endpoint port out of range", withEndpoint("http%3A%2F%2F192.168.1.20%3A114753")},
        {"endpoint https", withEndpoint("https%3A%2F%2F192.168.1.20%3A49217")},
        {"endpoint HTTP upper-case", withEndpoint("HTTP%3A%2F%2F192.168.1.20%3A49217")},
        {"endpoint user", withEndpoint("http%3A%2F%2Fu%40192.168.1.20%3A49217")},
        {"endpoint query", withEndpoint("http%3A%2F%2F192.168.1.20%3A49217%3F")},
        {"endpoint fragment", withEndpoint("http%3A%2F%2F192.168.1.20%3A49217%23x")},
        {"endpoint public", withEndpoint("http%3A%2F%2F8.8.8.8%3A49217")},
        {"endpoint 172.32", withEndpoint("http%3A%2F%2F172.32.0.1%3A49217")},
        {"endpoint IPv6", withEndpoint("http%3A%2F%2F%5Bfe80%3A%3A1%5D%3A49217")},
        {"endpoint three octets", withEndpoint("http%3A%2F%2F10.0.0%3A49217")},
        {"endpoint octal-looking", withEndpoint("http%3A%2F%2F010.0.0.1%3A49217")},
        {"endpoint escaped host", withEndpoint("http%3A%2F%2F10.0.0.%2531%3A49217")},
        {"endpoint no authority", withEndpoint("http%3A10.0.0.1%3A49217")},
        // The token.
        {"token 31 digits", withToken(kPairingToken.substr(1))},
        {"token 33 digits", withToken(kPairingToken + "0")},
        {"token non-hex", withToken("g" + kPairingToken.substr(1))},
        {"token empty", withToken("")},
        {"token with space", withToken("%20" + kPairingToken.substr(1))},
        // The key.
        {"key empty", withKey("")},
        {"key off the curve",
         withKey(
             "BGsX0fLhLEJH%2BLzm5WOkQPJ3A32BLeszoPShOUXYmMKWT%2BNC4v4af5uO5%2BtKfA%2BeFivOM1drMV7Oy7ZAaDe%2FUfQ%3D")},
        {"key hybrid form",
         withKey(
             "B2sX0fLhLEJH%2BLzm5WOkQPJ3A32BLeszoPShOUXYmMKWT%2BNC4v4af5uO5%2BtKfA%2BeFivOM1drMV7Oy7ZAaDe%2FUfU%3D")},
        {"key compressed form", withKey("A2sX0fLhLEJH%2BLzm5WOkQPJ3A32BLeszoPShOUXYmMKW")},
        {"key without padding", withKey(kKeyEncoded.substr(0, kKeyEncoded.size() - 3))},
        {"key URL-safe alphabet",
         withKey("BGsX0fLhLEJH-Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU%3D")},
        {"key non-zero pad bits", withKey(kKeyEncoded.substr(0, kKeyEncoded.size() - 4) + "V%3D")},
        {"key 66 bytes", withKey(kKeyEncoded.substr(0, kKeyEncoded.size() - 3) + "A")},
        {"key 64 bytes", withKey(kKeyEncoded.substr(0, kKeyEncoded.size() - 6) + "Q%3D%3D")},
        {"key with line break", withKey(kKeyEncoded.substr(0, 40) + "%0A" + kKeyEncoded.substr(40))},
        {"key plus as space", withKey(kKeyEncoded.substr(0, 12) + "%20" + kKeyEncoded.substr(15))},
    };
    ASSERT_TRUE(LANPairing::parse(valid()).has_value());
    for (const auto& c : cases) {
        EXPECT_FALSE(LANPairing::parse(c.link).has_value()) << c.what << ": " << c.link;
    }
}

TEST(LANPairingTest, PrivateHosts) {
    struct Case {
        const char* host;
        bool isPrivate;
    };
    const std::vector<Case> cases = {
        {"192.168.1.20", true},     {"10.0.0.5", true},       {"10.255.255.255", true}, {"172.16.0.0", true},
        {"172.31.255.1", true},     {"169.254.3.4", true},    {"0.0.0.0", false},       {"mymac.local", true},
        {"a.b.local", true},        {".local", true},         {"local", false},         {"mymac.LOCAL", false},
        {"mymac.local.", false},    {"fe80::1.local", false}, {"172.32.0.1", false},    {"172.15.255.255", false},
        {"8.8.8.8", false},         {"192.169.1.1", false},   {"169.253.1.1", false},   {"127.0.0.1", false},
        {"255.255.255.255", false}, {"fe80::1", false},       {"[fe80::1]", false},     {"10.0.0", false},
        {"10.0.0.1.5", false},      {"10.0.0.1.", false},     {"10..0.1", false},       {"", false},
        {"10.0.0.256", false},      {"10.0.0.1000", false},   {"010.0.0.1", false},     {"10.00.0.1", false},
        {"192.168.01.1", false},    {"10.0.0.0", true},       {"+10.0.0.1", false},     {"10.0.0.-1", false},
        {" 10.0.0.1", false},       {"0x0a.0.0.1", false},    {"167772161", false},     {"mymac", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LANPairing::privateHost(c.host), c.isPrivate) << '"' << c.host << '"';
    }
}

TEST(LANPairingTest, OriginsComeFromSettings) {
    const std::string label63(63, 'a');
    struct Case {
        std::string controller;
        std::string other;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://draw.example.org", "https://example.org", true},
        {"https://draw.example.org", "https://draw.example.org", false},
        {"http://draw.example.org", "https://example.org", false},
        {"https://draw.example.org:443", "https://example.org", false},
        {"https://draw.example.org/", "https://example.org", false},
        {"https://Draw.example.org", "https://example.org", false},
        {"https://", "https://example.org", false},
        {"https://draw..example.org", "https://example.org", false},
        {"https://draw.example.org", "https://user@example.org", false},
        // Only a DNS name: labels of letters, digits and inner hyphens, and
        // never an address in any spelling a browser reads as one.
        {"https://localhost", "https://example.org", true},
        {"https://a-b.1.example.org", "https://example.org", true},
        {"https://xn--bcher-kva.example", "https://example.org", true},
        {"https://" + label63 + ".example", "https://example.org", true},
        {"https://" + std::string(64, 'a') + ".example", "https://example.org", false},
        {"https://" + label63 + "." + label63 + "." + label63 + "." + label63 + ".org", "https://example.org", false},
        {"https://127.0.0.1", "https://example.org", false},
        {"https://2130706433", "https://example.org", false},
        {"https://0x7f.1", "https://example.org", false},
        {"https://draw.example.0x1f", "https://example.org", false},
        {"https://draw.example.0x", "https://example.org", false},
        {"https://-", "https://example.org", false},
        {"https://a-.-b", "https://example.org", false},
        {"https://draw.example.org", "https://-draw.example.org", false},
        {"https://draw.example.org", "https://10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControllerOrigins::fromSettings(c.controller, c.other).has_value(), c.accepted)
            << c.controller << " " << c.other;
    }

    const auto custom = ControllerOrigins::fromSettings("https://draw.example.org", "https://example.org");
    ASSERT_TRUE(custom.has_value());
    EXPECT_EQ(custom->set(), (std::set<std::string>{"https://draw.example.org", "https://example.org"}));
    const std::string link = LANPairing::link("10.0.0.5", kPairingToken, kKey, *custom);
    EXPECT_TRUE(link.starts_with("https://draw.example.org/controller/#"));
    EXPECT_TRUE(LANPairing::parse(link, *custom).has_value());
    EXPECT_FALSE(LANPairing::parse(link).has_value());
    EXPECT_FALSE(LANPairing::parse(valid(), *custom).has_value());

    EXPECT_EQ(LANPairing::controllerOrigins().set(),
              (std::set<std::string>{"https://controller.vellora.example", "https://www.vellora.example"}));
}

}  // namespace
}  // namespace vel
