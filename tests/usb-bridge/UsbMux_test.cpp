#include "usb-bridge/UsbMux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/BinaryPlistWriter.h"
#include "support/FakeUsbmuxd.h"
#include "support/TempDir.h"
#include "usb-bridge/PlistBounds.h"

namespace vel::usbmux {
namespace {

using test::BinaryPlistWriter;
using test::doublingListing;
using test::FakeUsbmuxd;
using test::MuxBytes;
using test::MuxDevice;
using test::muxFrame;
using test::MuxRequest;
using test::nestedListing;

std::uint32_t wordAt(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

Bytes header(std::uint32_t length, std::uint32_t version = 1, std::uint32_t type = 8, std::uint32_t tag = 1) {
    const MuxBytes frame = muxFrame("", tag, version, type, length);
    return Bytes(frame.begin(), frame.end());
}

BridgeError errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BridgeFailure& failure) {
        return failure.error;
    }
    ADD_FAILURE() << "no BridgeFailure";
    return BridgeError::invalidFrame;
}

Plist fromXml(const std::string& xml) {
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return Plist(node);
}

std::string plistXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

TEST(UsbMuxFrame, ListDevicesFrameIsLengthThenOneEightOneThenTheXmlPayload) {
    Plist message(plist_new_dict());
    plist_dict_set_item(message.get(), "MessageType", plist_new_string("ListDevices"));
    const Bytes frame = usbmux::frame(message.get());
    ASSERT_GT(frame.size(), 16u);
    EXPECT_EQ(wordAt(frame, 0), frame.size());
    EXPECT_EQ(wordAt(frame, 4), 1u);
    EXPECT_EQ(wordAt(frame, 8), 8u);
    EXPECT_EQ(wordAt(frame, 12), 1u);
    const Plist decoded = decodeReply(std::span(frame).subspan(16));
    char* type = nullptr;
    plist_get_string_val(plist_dict_get_item(decoded.get(), "MessageType"), &type);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type, "ListDevices");
    std::free(type);
}

TEST(UsbMuxFrame, AMessageTooLargeForOneFrameIsRefused) {
    Plist message(plist_new_dict());
    plist_dict_set_item(message.get(), "Padding", plist_new_string(std::string(maximum, 'x').c_str()));
    EXPECT_EQ(errorOf([&] { usbmux::frame(message.get()); }), BridgeError::invalidFrame);
}

struct HeaderCase {
    const char* name;
    Bytes header;
    std::optional<std::uint32_t> payload;
};

class UsbMuxHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(UsbMuxHeader, AcceptsOnlyWellFormedReplyHeaders) {
    const HeaderCase& c = GetParam();
    if (c.payload) {
        EXPECT_EQ(payloadLength(c.header), *c.payload);
    } else {
        EXPECT_EQ(errorOf([&] { payloadLength(c.header); }), BridgeError::invalidFrame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, UsbMuxHeader,
    ::testing::Values(HeaderCase{"EmptyPayload", header(16), 0u}, HeaderCase{"LargestFrame", header(1048576), 1048560u},
                      HeaderCase{"Ordinary", header(300), 284u}, HeaderCase{"ShorterThanAHeader", header(15), {}},
                      HeaderCase{"ZeroLength", header(0), {}}, HeaderCase{"OneOverTheCap", header(1048577), {}},
                      HeaderCase{"HugeLength", header(0xffffffffu), {}}, HeaderCase{"TagTwo", header(16, 1, 8, 2), {}},
                      HeaderCase{"VersionZero", header(16, 0, 8, 1), {}},
                      HeaderCase{"BinaryMessageType", header(16, 1, 1, 1), {}},
                      HeaderCase{"FifteenBytes", Bytes(15, 0), {}}, HeaderCase{"SeventeenBytes", Bytes(17, 0), {}}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(UsbMuxReply, PayloadsThatAreNoDictionaryAreCleanErrors) {
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    EXPECT_THROW(decodeReply(bytes("")), PlistFailure);
    EXPECT_THROW(decodeReply(bytes("<plist><dict><key>a</key>")), PlistFailure);
    EXPECT_THROW(decodeReply(bytes("bplist00\xff\xff\xff")), PlistFailure);
    EXPECT_EQ(errorOf([&] { decodeReply(bytes(plistXml("<array><string>x</string></array>"))); }),
              BridgeError::invalidFrame);
    EXPECT_EQ(errorOf([&] { decodeReply(bytes(plistXml("<integer>0</integer>"))); }), BridgeError::invalidFrame);
}

TEST(UsbMuxReply, BinaryAndXmlRepliesBothDecode) {
    const std::string xml = test::muxResult(0);
    Plist parsed = fromXml(xml);
    const std::string binary = test::muxBinary(parsed.get());
    for (const std::string& payload : {xml, binary}) {
        const Plist reply = decodeReply(Bytes(payload.begin(), payload.end()));
        std::uint64_t number = 99;
        plist_get_uint_val(plist_dict_get_item(reply.get(), "Number"), &number);
        EXPECT_EQ(number, 0u);
    }
}

std::string sharedTextBinary(std::size_t textSize, std::size_t references) {
    BinaryPlistWriter writer;
    const BinaryPlistWriter::Ref text = writer.string(std::string(textSize, 'x'));
    return writer.listing(writer.array(std::vector<BinaryPlistWriter::Ref>(references, text)));
}

std::string cyclicBinary() {
    // An array whose only item is itself: object 0 refers to object 0.
    BinaryPlistWriter writer;
    const BinaryPlistWriter::Ref self = writer.array({0});
    return writer.finish(self);
}

// Arrays `depth` deep in the listing: depth + 1 levels.
std::string nestedXml(std::size_t depth) {
    std::string body = "<dict><key>DeviceList</key>";
    for (std::size_t i = 0; i < depth; ++i) body += "<array>";
    for (std::size_t i = 0; i < depth; ++i) body += "</array>";
    return plistXml(body + "</dict>");
}

TEST(UsbMuxReply, RepliesThatWouldNestOrExpandPastTheBoundsAreRefusedBeforeReading) {
    const std::vector<std::pair<const char*, std::string>> cases{
        // Deep enough to overflow the reader's stack.
        {"BinaryNestedAHundredThousandDeep", nestedListing(100'000)},
        {"BinaryNestedOnePastTheBound", nestedListing(deepestNesting - 3)},
        {"XmlNestedOnePastTheBound", nestedXml(deepestNesting)},
        {"XmlNestedThousandsDeep", nestedXml(20'000)},
        {"BinaryDoublingChain", doublingListing(18)},
        {"EightyThousandReferencesToOneDevice", test::repeatedDeviceListing(80'000)},
        {"OneStringReachedTooOften", sharedTextBinary(32 * 1024, 64)},
        {"ArrayHoldingItself", cyclicBinary()},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        ASSERT_LE(payload.size() + headerSize, maximum);
        EXPECT_THROW(decodeReply(test::bytesOf(payload)), PlistFailure);
    }
}

TEST(UsbMuxReply, SharedAndNestedRepliesWithinTheBoundsStillDecode) {
    // Writers share equal strings, so every entry of a long list points at
    // the same keys and the same "USB".
    BinaryPlistWriter writer;
    const BinaryPlistWriter::Ref idKey = writer.string("DeviceID");
    const BinaryPlistWriter::Ref propertiesKey = writer.string("Properties");
    const BinaryPlistWriter::Ref usb = writer.dict({{writer.string("ConnectionType"), writer.string("USB")}});
    std::vector<BinaryPlistWriter::Ref> entries;
    std::vector<std::int64_t> expected;
    for (std::int64_t id = 0; id < 2000; ++id) {
        entries.push_back(writer.dict({{idKey, writer.integer(static_cast<std::uint64_t>(id))}, {propertiesKey, usb}}));
        expected.push_back(id);
    }
    const Plist shared = decodeReply(test::bytesOf(writer.listing(writer.array(entries))));
    EXPECT_EQ(deviceIDs(shared.get()), expected);

    for (const std::string& deepest : {nestedListing(deepestNesting - 4), nestedXml(deepestNesting - 1)}) {
        const Plist reply = decodeReply(test::bytesOf(deepest));
        EXPECT_EQ(plist_get_node_type(reply.get()), PLIST_DICT);
    }
}

TEST(UsbMuxDevices, OnlyUsbEntriesWithTheirOwnNonNegativeIdCount) {
    const std::string list = plistXml(
        "<dict><key>DeviceList</key><array>"
        "<dict><key>DeviceID</key><integer>3</integer><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>USB</string></dict></dict>"
        "<dict><key>DeviceID</key><integer>4</integer><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>usb</string></dict></dict>"
        "<dict><key>DeviceID</key><integer>-1</integer><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>USB</string></dict></dict>"
        "<dict><key>Properties</key><dict><key>ConnectionType</key><string>USB</string>"
        "<key>DeviceID</key><integer>5</integer></dict></dict>"
        "<dict><key>DeviceID</key><string>6</string><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>USB</string></dict></dict>"
        "<dict><key>DeviceID</key><integer>7</integer><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>Network</string></dict></dict>"
        "<dict><key>DeviceID</key><integer>8</integer></dict>"
        "<dict><key>DeviceID</key><integer>0</integer><key>Properties</key>"
        "<dict><key>ConnectionType</key><string>USB</string></dict></dict>"
        "</array></dict>");
    const Plist reply = fromXml(list);
    EXPECT_EQ(deviceIDs(reply.get()), (std::vector<std::int64_t>{3, 0}));
}

TEST(UsbMuxDevices, AListThatIsNotAnArrayOfDictionariesIsEmpty) {
    for (const std::string& body :
         {std::string("<dict/>"), std::string("<dict><key>DeviceList</key><string>x</string></dict>"),
          std::string("<dict><key>DeviceList</key><array><string>x</string>"
                      "<dict><key>DeviceID</key><integer>3</integer><key>Properties</key>"
                      "<dict><key>ConnectionType</key><string>USB</string></dict></dict></array></dict>")}) {
        const Plist reply = fromXml(plistXml(body));
        EXPECT_TRUE(deviceIDs(reply.get()).empty()) << body;
    }
}

TEST(UsbMuxDevices, AConnectionTypeWithANulInsideIsNotUsbAndEndsNothing) {
    // A binary list whose first entry's type is "USB", NUL, "x".
    const std::string binary(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x5a\x44\x65\x76\x69\x63\x65\x4c\x69\x73\x74\xa2\x03\x0a\xd2\x04"
        "\x05\x06\x07\x58\x44\x65\x76\x69\x63\x65\x49\x44\x5a\x50\x72\x6f\x70\x65\x72\x74\x69\x65\x73\x10\x05\xd1\x08"
        "\x09\x5e\x43\x6f\x6e\x6e\x65\x63\x74\x69\x6f\x6e\x54\x79\x70\x65\x55\x55\x53\x42\x00\x78\xd2\x04\x05\x0b\x0c"
        "\x10\x06\xd1\x08\x0d\x53\x55\x53\x42\x08\x0b\x16\x19\x1e\x27\x32\x34\x37\x46\x4c\x51\x53\x56\x00\x00\x00\x00"
        "\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x5a",
        136);
    const Plist reply = decodeReply(Bytes(binary.begin(), binary.end()));
    // libplist's copying getter asserts on such a string and aborts; the
    // list is read to its end instead.
    const std::vector<std::int64_t> ids = deviceIDs(reply.get());
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 6);
}

TEST(UsbMuxPort, PortsGoOverWithTheirBytesSwapped) {
    EXPECT_EQ(swappedPort(49218), 17088);
    EXPECT_EQ(swappedPort(1), 256);
    EXPECT_EQ(swappedPort(0x1234), 0x3412);
}

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, ExactReadsAskForNothingOrTooMuchWithoutTouchingTheSocket) {
    EXPECT_TRUE(exact(fds_[0], 0).empty());
    EXPECT_EQ(errorOf([&] { exact(fds_[0], maximum + 1); }), BridgeError::invalidFrame);
    // Neither call consumed what was waiting.
    ASSERT_EQ(::send(fds_[1], "ab", 2, 0), 2);
    EXPECT_EQ(exact(fds_[0], 2), (Bytes{'a', 'b'}));
}

TEST_F(SocketPair, ExactReadCollectsPiecesAndFailsWhenThePeerClosesEarly) {
    ASSERT_EQ(::send(fds_[1], "abc", 3, 0), 3);
    ASSERT_EQ(::send(fds_[1], "de", 2, 0), 2);
    EXPECT_EQ(exact(fds_[0], 5), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    ASSERT_EQ(::send(fds_[1], "xy", 2, 0), 2);
    ::close(fds_[1]);
    fds_[1] = -1;
    EXPECT_EQ(errorOf([&] { exact(fds_[0], 3); }), BridgeError::disconnected);
}

TEST_F(SocketPair, WritingToAClosedPeerIsDisconnectedNotASignal) {
    configure(fds_[0]);
    ::close(fds_[1]);
    fds_[1] = -1;
    const Bytes payload(100000, 7);
    EXPECT_EQ(errorOf([&] { writeAll(fds_[0], payload); }), BridgeError::disconnected);
    EXPECT_EQ(errorOf([&] { configure(-1); }), BridgeError::socketFailure);
}

struct EnvVar {
    EnvVar(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvVar() { ::unsetenv(name); }
    const char* name;
};

TEST(UsbMuxAddress, TheClientLibrarysVariableNamesTheDaemon) {
    ::unsetenv(socketAddressVariable);
    EXPECT_EQ(socketPath(), "/var/run/usbmuxd");
    {
        EnvVar variable(socketAddressVariable, "UNIX:/tmp/elsewhere");
        EXPECT_EQ(socketPath(), "/tmp/elsewhere");
    }
    {
        // A TCP address is nothing this client can reach: no silent fallback
        // to the system's daemon.
        EnvVar variable(socketAddressVariable, "127.0.0.1:27015");
        EXPECT_EQ(socketPath(), "");
        EXPECT_EQ(errorOf([] { connect(); }), BridgeError::socketFailure);
    }
}

// A daemon on a socket in a temporary folder, which the client reaches
// through the client library's variable.
class UsbMuxDaemon : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeUsbmuxd daemon{dir / "usbmuxd"};
    EnvVar variable{socketAddressVariable, daemon.address()};

    static std::string readAll(int fd) {
        std::string out;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

TEST_F(UsbMuxDaemon, RequestsCarryTheCommonFieldsAndTheSwappedPort) {
    daemon.setDevices({MuxDevice{5, "USB", 0}});
    daemon.setDevice([](int fd) { test::muxWriteAll(fd, "hello", 5); });
    Socket tunnel = remote(49218);
    const std::vector<MuxRequest> requests = daemon.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const MuxRequest& request : requests) {
        EXPECT_EQ(request.version, 1u);
        EXPECT_EQ(request.type, 8u);
        EXPECT_EQ(request.tag, 1u);
        EXPECT_EQ(request.fields.at("BundleID"), "local.brindle.Vellora.USBBridge");
        EXPECT_EQ(request.fields.at("ClientVersionString"), "Vellora");
        EXPECT_EQ(request.fields.at("ProgName"), "Vellora");
        EXPECT_EQ(request.fields.at("kLibUSBMuxVersion"), "3");
    }
    EXPECT_EQ(requests[0].messageType, "ListDevices");
    EXPECT_EQ(requests[1].messageType, "Connect");
    EXPECT_EQ(requests[1].deviceID, 5);
    EXPECT_EQ(requests[1].portNumber, 17088);
    EXPECT_EQ(readAll(tunnel.get()), "hello");
}

TEST_F(UsbMuxDaemon, TheDevicesFirstBytesInTheSamePacketAsTheReplyAreNotConsumed) {
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    daemon.setReplyOverride([](const MuxRequest& request) -> std::optional<MuxBytes> {
        if (request.messageType != "Connect") return std::nullopt;
        MuxBytes reply = muxFrame(test::muxResult(0));
        const std::string greeting = "first bytes";
        reply.insert(reply.end(), greeting.begin(), greeting.end());
        return reply;
    });
    Socket tunnel = remote(49218);
    char buffer[32] = {};
    EXPECT_EQ(::recv(tunnel.get(), buffer, 11, MSG_WAITALL), 11);
    EXPECT_EQ(std::string(buffer, 11), "first bytes");
}

TEST_F(UsbMuxDaemon, DevicesAreTriedInOrderUntilOneAccepts) {
    daemon.setDevices({MuxDevice{7, "USB", 3}, MuxDevice{9, "Network", 0}, MuxDevice{8, "USB", 0}});
    daemon.setDevice([](int fd) { test::muxWriteAll(fd, "eight", 5); });
    Socket tunnel = remote(49218);
    EXPECT_EQ(readAll(tunnel.get()), "eight");
    std::vector<std::int64_t> tried;
    for (const MuxRequest& request : daemon.requests())
        if (request.messageType == "Connect") tried.push_back(request.deviceID.value_or(-1));
    EXPECT_EQ(tried, (std::vector<std::int64_t>{7, 8}));
    tunnel = Socket();
    // Every socket but the tunnel was closed by the client; the daemon sees
    // all of them end.
    for (int i = 0; i < 500 && daemon.open() > 0; ++i) ::usleep(10000);
    EXPECT_EQ(daemon.open(), 0);
}

TEST_F(UsbMuxDaemon, ListingFailuresAreTheDaemonsAndConnectFailuresSkipTheDevice) {
    struct Case {
        const char* name;
        std::vector<MuxDevice> devices;
        std::function<std::optional<MuxBytes>(const MuxRequest&)> listReply;
        std::function<std::optional<MuxBytes>(const MuxRequest&)> connectReply;
        BridgeError expected;
    };
    auto onList = [](MuxBytes bytes) {
        return [bytes](const MuxRequest& r) -> std::optional<MuxBytes> {
            if (r.messageType == "ListDevices") return bytes;
            return std::nullopt;
        };
    };
    auto onConnect = [](MuxBytes bytes) {
        return [bytes](const MuxRequest& r) -> std::optional<MuxBytes> {
            if (r.messageType == "Connect") return bytes;
            return std::nullopt;
        };
    };
    const std::vector<MuxDevice> one{MuxDevice{1, "USB", 0}};
    const MuxBytes truncated = [] {
        MuxBytes frame = muxFrame(test::muxDeviceList({MuxDevice{1, "USB", 0}}));
        frame.resize(frame.size() / 2);
        return frame;
    }();
    const std::vector<Case> cases{
        {"NoDevice", {}, nullptr, nullptr, BridgeError::noDevice},
        {"OnlyNetworkDevices", {MuxDevice{2, "Network", 0}}, nullptr, nullptr, BridgeError::noDevice},
        {"AllRefuse", {MuxDevice{1, "USB", 3}, MuxDevice{2, "USB", 1}}, nullptr, nullptr, BridgeError::unavailable},
        {"ListClosedWithoutReply", one, onList(MuxBytes{}), nullptr, BridgeError::muxUnavailable},
        {"ListWithTagTwo", one, onList(muxFrame(test::muxDeviceList(one), 2)), nullptr, BridgeError::muxUnavailable},
        {"ListOverTheCap", one, onList(muxFrame("", 1, 1, 8, 2u << 20)), nullptr, BridgeError::muxUnavailable},
        {"ListLengthThatLies", one, onList(truncated), nullptr, BridgeError::muxUnavailable},
        {"ListNotAPlist", one, onList(muxFrame("not a property list")), nullptr, BridgeError::muxUnavailable},
        {"ListNotADictionary", one, onList(muxFrame(plistXml("<array/>"))), nullptr, BridgeError::muxUnavailable},
        {"ListWithoutDeviceList", one, onList(muxFrame(plistXml("<dict/>"))), nullptr, BridgeError::noDevice},
        {"ConnectWithoutNumber", one, nullptr, onConnect(muxFrame(plistXml("<dict/>"))), BridgeError::unavailable},
        {"ConnectNumberAsString", one, nullptr,
         onConnect(muxFrame(plistXml("<dict><key>Number</key><string>0</string></dict>"))), BridgeError::unavailable},
        {"ConnectClosed", one, nullptr, onConnect(MuxBytes{}), BridgeError::unavailable},
        {"ConnectMalformed", one, nullptr, onConnect(muxFrame("<plist><dict>")), BridgeError::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.setDevices(c.devices);
        daemon.setReplyOverride([&](const MuxRequest& r) -> std::optional<MuxBytes> {
            if (c.listReply) {
                if (auto raw = c.listReply(r)) return raw;
            }
            if (c.connectReply) return c.connectReply(r);
            return std::nullopt;
        });
        EXPECT_EQ(errorOf([] { remote(49218); }), c.expected);
    }
}

TEST_F(UsbMuxDaemon, ADaemonTricklingItsRepliesIsCutAtTheDeadline) {
    // Each byte comes well within the socket time-out; a whole reply would
    // take half a minute.
    const Deadlines shorter{std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
    daemon.setDevices({MuxDevice{1, "USB", 0}});
    daemon.setPace(std::chrono::milliseconds(50));
    EXPECT_EQ(errorOf([&] { devices(shorter); }), BridgeError::disconnected);
    EXPECT_EQ(errorOf([&] { remote(49218, shorter); }), BridgeError::muxUnavailable);

    // A quick listing and trickling connects: the time for the whole set-up
    // is spent on the first device, and the others are never tried.
    daemon.setDevices({MuxDevice{1, "USB", 0}, MuxDevice{2, "USB", 0}, MuxDevice{3, "USB", 0}, MuxDevice{4, "USB", 0},
                       MuxDevice{5, "USB", 0}});
    daemon.setPace(std::chrono::milliseconds(50), "Connect");
    const std::size_t before = daemon.requests().size();
    EXPECT_EQ(errorOf([&] { remote(49218, shorter); }), BridgeError::unavailable);
    const std::vector<MuxRequest> requests = daemon.requests();
    std::vector<std::int64_t> tried;
    for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].messageType == "Connect") tried.push_back(requests[i].deviceID.value_or(-1));
    EXPECT_EQ(tried, (std::vector<std::int64_t>{1}));
}

TEST_F(UsbMuxDaemon, ADaemonThatIsGoneIsUnavailableAndListingItFails) {
    daemon.setDevices({MuxDevice{1, "USB", 0}, MuxDevice{2, "USB", 0}, MuxDevice{3, "Network", 0}});
    EXPECT_EQ(devices(), (std::vector<std::int64_t>{1, 2}));
    daemon.stop();
    EXPECT_EQ(errorOf([] { remote(49218); }), BridgeError::muxUnavailable);
    EXPECT_EQ(errorOf([] { devices(); }), BridgeError::socketFailure);
}

}  // namespace
}  // namespace vel::usbmux
