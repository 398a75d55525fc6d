#pragma once

#include <string_view>

// The words devices and the computer exchange: routes, headers, JSON keys,
// admission words, transport labels and the ids the computer keeps for
// itself. Every transport (the encrypted Wi-Fi channel, plain guests, the
// computer's own canvas window, Bluetooth and the USB bridge) speaks them, and
// a peer relies on each one exactly as written, so none of them ever changes.
//
// Standard library only: the USB bridge, built without the rest of the
// program, includes this header too.
namespace vel::wire {

// Paths the device server answers.
namespace route {
inline constexpr std::string_view secure = "/api/secure";
inline constexpr std::string_view pair = "/api/pair";
inline constexpr std::string_view join = "/api/join";
inline constexpr std::string_view leave = "/api/leave";
inline constexpr std::string_view state = "/api/state";
inline constexpr std::string_view events = "/api/events";
// Every device API route starts so; the loopback ones need the owner key.
inline constexpr std::string_view apiPrefix = "/api/";
// The controller page.
inline constexpr std::string_view page = "/";
// The any-browser link: "/plain" and everything under "/plain/".
inline constexpr std::string_view plain = "/plain";
inline constexpr std::string_view plainPage = "/plain/";
// The presenter's action links.
inline constexpr std::string_view actionPrefix = "/action/";
}  // namespace route

// Request headers, lower-case as the server hands them on.
namespace header {
inline constexpr std::string_view owner = "x-vellora-owner";
inline constexpr std::string_view token = "x-vellora-token";
inline constexpr std::string_view credential = "x-vellora-controller";
inline constexpr std::string_view plain = "x-vellora-plain";
// Names the state document a reply carries, or the one it says is unchanged.
inline constexpr std::string_view document = "x-vellora-document";
}  // namespace header

// Query parameters of the device routes and the pairing links.
namespace query {
inline constexpr std::string_view token = "token";
inline constexpr std::string_view plainToken = "t";
inline constexpr std::string_view client = "client";
inline constexpr std::string_view knownImage = "knownImage";
inline constexpr std::string_view knownPreview = "knownPreview";
// The name of the state document the device holds.
inline constexpr std::string_view knownDocument = "knownDocument";
// The name of the committed strokes the page holds ("" for none): a page
// that sends it is answered with what changed since.
inline constexpr std::string_view knownStrokes = "knownStrokes";
}  // namespace query

// JSON keys of requests, replies and the channel's inner requests.
namespace key {
inline constexpr std::string_view admission = "admission";
inline constexpr std::string_view instance = "instance";
inline constexpr std::string_view ack = "ack";
inline constexpr std::string_view hostName = "hostName";
inline constexpr std::string_view token = "token";
inline constexpr std::string_view client = "client";
inline constexpr std::string_view credential = "credential";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view device = "device";
inline constexpr std::string_view resume = "resume";
inline constexpr std::string_view leave = "leave";
inline constexpr std::string_view events = "events";
inline constexpr std::string_view knownImage = "knownImage";
inline constexpr std::string_view knownPreview = "knownPreview";
inline constexpr std::string_view resetInput = "resetInput";
inline constexpr std::string_view method = "method";
inline constexpr std::string_view path = "path";
inline constexpr std::string_view body = "body";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view pairingCode = "pairingCode";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view code = "code";
inline constexpr std::string_view features = "features";
inline constexpr std::string_view imageSource = "imageSource";
inline constexpr std::string_view preview = "preview";
inline constexpr std::string_view library = "library";
inline constexpr std::string_view projects = "projects";
inline constexpr std::string_view plain = "plain";
inline constexpr std::string_view strokes = "strokes";
inline constexpr std::string_view notice = "notice";
inline constexpr std::string_view previewEnabled = "previewEnabled";
inline constexpr std::string_view previewStatus = "previewStatus";
// The rest of the state document beside the drawing model's own keys.
inline constexpr std::string_view connections = "connections";
inline constexpr std::string_view participants = "participants";
inline constexpr std::string_view toolbar = "toolbar";
// What the page needs of each tool: {id: {title, strokeKinds, feature, secure,
// action}}.
inline constexpr std::string_view tools = "tools";
inline constexpr std::string_view previewRevision = "previewRevision";
inline constexpr std::string_view previewQuality = "previewQuality";
inline constexpr std::string_view previewIssue = "previewIssue";
inline constexpr std::string_view aspect = "aspect";
inline constexpr std::string_view display = "display";
inline constexpr std::string_view visible = "visible";
inline constexpr std::string_view displayID = "displayID";
inline constexpr std::string_view screens = "screens";
inline constexpr std::string_view blurReady = "blurReady";
inline constexpr std::string_view slides = "slides";
// A screen's or a library entry's identity.
inline constexpr std::string_view id = "id";
// Bluetooth's messages.
inline constexpr std::string_view resumeProof = "resumeProof";
inline constexpr std::string_view hostProof = "hostProof";
inline constexpr std::string_view knownRevision = "knownRevision";
inline constexpr std::string_view bluetoothOnly = "bluetoothOnly";
// The USB "/sync" exchange.
inline constexpr std::string_view state = "state";
inline constexpr std::string_view session = "session";
inline constexpr std::string_view networkURLs = "networkURLs";
inline constexpr std::string_view transport = "transport";
// A waiting device's join may be held until the presenter answers it.
inline constexpr std::string_view wait = "wait";
// The answer to a device that holds the current state document: the clock,
// and that nothing else changed.
inline constexpr std::string_view serverTime = "serverTime";
inline constexpr std::string_view unchanged = "unchanged";
// A page that says which committed strokes it holds: in a batch, that name;
// in the reply, the name of the committed strokes the document carries and,
// when the page could be answered from what it holds, the edits that make
// them from it ({"from": name, "edits": [[first, count] or stroke, ...]})
// in place of the committed strokes themselves.
inline constexpr std::string_view knownStrokes = "knownStrokes";
inline constexpr std::string_view strokesName = "strokesName";
inline constexpr std::string_view strokesSince = "strokesSince";
}  // namespace key

// The "admission" word of a reply, and a participant's stored status.
namespace admission {
inline constexpr std::string_view approved = "approved";
inline constexpr std::string_view pending = "pending";
inline constexpr std::string_view denied = "denied";
inline constexpr std::string_view nameRequired = "nameRequired";
inline constexpr std::string_view disconnected = "disconnected";
inline constexpr std::string_view full = "full";
}  // namespace admission

// The "code" of a refusal a page tells apart without reading its sentence.
namespace refusal {
inline constexpr std::string_view closed = "closed";
inline constexpr std::string_view plainOff = "plainOff";
inline constexpr std::string_view plainStale = "plainStale";
}  // namespace refusal

// What devices are sent as a participant's "channel". Devices have read these
// since the first release, so they keep the first release's wording; the
// windows name channels in their own words.
namespace transport {
inline constexpr std::string_view thisComputer = "This Mac";
inline constexpr std::string_view network = "Wi-Fi / network";
inline constexpr std::string_view bluetooth = "Bluetooth";
inline constexpr std::string_view usb = "USB";
}  // namespace transport

// Ids the computer gives its own inputs: its menus and links, its mouse, and
// the USB device (the prefix of its id).
namespace client {
inline constexpr std::string_view local = "local";
inline constexpr std::string_view mouse = "mac-mouse";
inline constexpr std::string_view usbPrefix = "tablet-";
}  // namespace client

}  // namespace vel::wire
