#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/ChannelPolicy.h"
#include "app/DocumentTag.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "base/TextRuns.h"
#include "drawing/DrawingModel.h"

namespace vel {

// Members of the state document whose values are the same for every device
// (the room's list of devices, the page's tool table): each value's JSON text,
// written once and then shared by every document that carries it, however
// many devices and guests poll.
using WrittenMembers = std::map<std::string, std::shared_ptr<const std::string>, std::less<>>;

// The state document as the transports send it: the model's members as the
// model already wrote them (so hundreds of strokes are not written again for
// every request), then the hub's keys.
struct StateDocument {
    DrawingModel::MembersText model;
    // The hub's keys and whatever a caller adds; a key that the model also
    // writes replaces the model's value.
    Json keys = Json::object();
    // The hub's keys that are written already, taken as they are; a key of
    // the same name in `keys` replaces one of these.
    WrittenMembers written;
    // How the text is written; the same members either way.
    DocumentOrder order = DocumentOrder::modelFirst;
    // Without the strokes member (committed strokes and those in progress),
    // a document is written in its sorted form.
    bool strokes = true;

    // Compact JSON text of the whole document.
    std::string text() const;
    // The same text as bytes, written straight into them: a reply of
    // megabytes is not written twice.
    Bytes bytes() const;
    // The same text appended to `out`, for a caller that wraps the document
    // in a larger reply and would otherwise copy megabytes.
    void appendTo(std::string& out) const;
    void appendTo(Bytes& out) const;
    // The same text with the committed strokes shared, not copied: every
    // reply taken from one form of the drawing sends the same bytes.
    TextRuns runs() const;
    // The same document as a JSON value (slow: parses the model's text).
    Json object() const;
    // The document's name: the same for the same members, whatever the
    // clock says and whether the Live view frame is in it, and for the same
    // members however the document is written.
    DocumentTag tag() const;

    // Whether the document carries a hub key of this name, written or not.
    bool hasKey(std::string_view key) const;
    // Takes a hub key away, whichever form it is held in.
    void eraseKey(std::string_view key);
};

// One JSON object written member by member in the order given, for a reply
// that wraps the state document: the document's text is written in place,
// never parsed or copied again.
class ObjectWriter {
public:
    // Opens the object at the end of `out`.
    explicit ObjectWriter(std::string& out);
    ObjectWriter& member(std::string_view key, const Json& value);
    ObjectWriter& member(std::string_view key, const StateDocument& document);
    // Closes the object; nothing more may be written.
    void close();

private:
    void name(std::string_view key);
    std::string& out_;
    bool first_ = true;
};

}  // namespace vel
