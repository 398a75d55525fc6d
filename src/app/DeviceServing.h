#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/Notice.h"
#include "base/Json.h"

namespace vel {

class StaticFiles;
struct ControllerOrigins;
struct StateDocument;

// What the hub's server gives every device: the access token, key, origins and
// port its links carry, the files it serves and whether it listens. Asked at
// each use: the token and key change when the presenter resets all
// connections, the port once the listener has one.
class DeviceServing {
public:
    virtual ~DeviceServing() = default;
    virtual const std::string& accessToken() const = 0;
    virtual const StaticFiles& servedFiles() const = 0;
    // Empty while the server is not listening.
    virtual std::optional<std::uint16_t> listeningPort() const = 0;
    // The port devices reach the server on: the listener's own while it
    // listens, else the one it was asked to use (the product's for "any").
    virtual std::uint16_t linkPort() const = 0;
    // The public key of the encrypted channel, which every pairing link and
    // the nearby announcement carry.
    virtual std::string hostPublicKey() const = 0;
    // The https origins the encrypted pairing links open.
    virtual const ControllerOrigins& linkOrigins() const = 0;
    // Whether the listener has said it is ready for devices.
    virtual bool serverReady() const = 0;
    // The hub's keys of the state document (who is there, the notice, every
    // feature's keys) for a device that has this image and frame already.
    virtual Json documentKeys(const std::string& knownImage, std::int64_t knownPreview) const = 0;
    // The same keys put into a document: those that are the same for every
    // device as text written once and shared (document.written), the rest
    // as values (document.keys).
    virtual void writeDocumentKeys(StateDocument& document, const std::string& knownImage,
                                   std::int64_t knownPreview) const = 0;
    // Whether the document's notice is still the library's caption, there
    // before any notice was given: it tells a device without the library
    // nothing.
    virtual bool noticeIsLibraryCaption() const = 0;
    // The outcome this client last asked for, while it is newer than the
    // notice every device reads; nullopt otherwise.
    virtual std::optional<Notice> noticeFor(const std::string& client) const = 0;
};

}  // namespace vel
