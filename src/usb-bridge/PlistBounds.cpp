#include "usb-bridge/PlistBounds.h"

#include <string_view>
#include <utility>
#include <vector>

namespace vel::usbmux {

namespace {

constexpr std::size_t binaryHeaderSize = 8;
constexpr std::size_t trailerSize = 32;

enum Marker : std::uint8_t {
    simple = 0x0,
    integer = 0x1,
    real = 0x2,
    date = 0x3,
    data = 0x4,
    asciiString = 0x5,
    utf16String = 0x6,
    uid = 0x8,
    array = 0xA,
    set = 0xC,
    dictionary = 0xD,
};

// A big-endian unsigned number of 1 to 8 bytes.
std::uint64_t bigEndian(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
}

// The objects of one binary list, each read only where the offset table and
// the trailer allow.
class BinaryList {
public:
    explicit BinaryList(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool readTrailer() {
        if (bytes_.size() < binaryHeaderSize + trailerSize) return false;
        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        top_ = bigEndian(trailer + 16, 8);
        tableAt_ = bigEndian(trailer + 24, 8);
        const std::uint64_t bodyEnd = bytes_.size() - trailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (count_ == 0 || top_ >= count_) return false;
        if (tableAt_ < binaryHeaderSize || tableAt_ > bodyEnd) return false;
        return count_ <= (bodyEnd - tableAt_) / offsetSize_;
    }

    std::uint64_t top() const { return top_; }
    std::uint64_t count() const { return count_; }
    std::size_t refSize() const { return refSize_; }

    // Where the object starts; 0 when the table points outside the objects.
    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t at = bigEndian(bytes_.data() + tableAt_ + index * offsetSize_, offsetSize_);
        return at >= binaryHeaderSize && at < tableAt_ ? at : 0;
    }

    // The length an object announces after its marker, and where what it
    // counts starts; false when that runs past the objects.
    bool lengthAt(std::uint64_t at, std::uint64_t& length, std::uint64_t& contents) const {
        const std::uint8_t small = bytes_[at] & 0x0F;
        if (small != 0x0F) {
            length = small;
            contents = at + 1;
            return true;
        }
        if (at + 2 > tableAt_) return false;
        const std::uint8_t marker = bytes_[at + 1];
        if (marker >> 4 != integer || (marker & 0x0F) > 3) return false;
        const std::size_t size = std::size_t{1} << (marker & 0x0F);
        if (at + 2 + size > tableAt_) return false;
        length = bigEndian(bytes_.data() + at + 2, size);
        contents = at + 2 + size;
        return true;
    }

    // The reference at `at`; false when it runs past the objects or names
    // no object.
    bool refAt(std::uint64_t at, std::uint64_t& index) const {
        if (at + refSize_ > tableAt_) return false;
        index = bigEndian(bytes_.data() + at, refSize_);
        return index < count_;
    }

    std::uint8_t marker(std::uint64_t at) const { return bytes_[at]; }
    std::uint64_t objectsEnd() const { return tableAt_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableAt_ = 0;
};

}  // namespace

bool binaryWithinBounds(std::span<const std::uint8_t> list) {
    BinaryList objects(list);
    if (!objects.readTrailer()) return false;
    struct Pending {
        std::uint64_t index;
        std::size_t depth;
    };
    // An explicit stack: the walk must not itself be what a deep list
    // overflows.
    std::vector<Pending> pending{{objects.top(), 1}};
    std::size_t nodes = 0;
    std::uint64_t text = 0;
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        if (++nodes > mostNodes || next.depth > deepestNesting) return false;
        const std::uint64_t at = objects.offsetOf(next.index);
        if (at == 0) return false;
        const std::uint8_t type = objects.marker(at) >> 4;
        std::uint64_t length = 0;
        std::uint64_t contents = 0;
        switch (type) {
            case simple:
            case integer:
            case real:
            case date:
            case uid:
                // Fixed sizes, read by the reader itself.
                continue;
            case data:
            case asciiString:
            case utf16String: {
                if (!objects.lengthAt(at, length, contents)) return false;
                // UTF-16 comes out as up to three bytes of UTF-8 a unit.
                const std::uint64_t limit = mostText - text;
                if (length > limit || (type == utf16String && length > limit / 3)) return false;
                text += type == utf16String ? length * 3 : length;
                continue;
            }
            case array:
            case set:
            case dictionary: {
                if (!objects.lengthAt(at, length, contents)) return false;
                const std::uint64_t refs = type == dictionary ? length * 2 : length;
                // Every pending reference becomes a node: refuse before the
                // stack holds more than the bound allows.
                if (length > mostNodes || refs > mostNodes - nodes - pending.size()) return false;
                if (refs > (objects.objectsEnd() - contents) / objects.refSize()) return false;
                for (std::uint64_t i = 0; i < refs; ++i) {
                    std::uint64_t index = 0;
                    if (!objects.refAt(contents + i * objects.refSize(), index)) return false;
                    pending.push_back({index, next.depth + 1});
                }
                continue;
            }
            default:
                return false;
        }
    }
    return true;
}

bool xmlWithinBounds(std::span<const std::uint8_t> list) {
    const std::string_view xml(reinterpret_cast<const char*>(list.data()), list.size());
    // The <plist> element around the value adds one level of its own.
    constexpr std::size_t deepestElement = deepestNesting + 1;
    std::size_t depth = 0;
    std::size_t elements = 0;
    // Skips to the end of a construct that holds no elements; false when it
    // never ends, which the reader refuses as well.
    auto skipPast = [&](std::size_t& at, std::string_view end) {
        const std::size_t found = xml.find(end, at);
        if (found == std::string_view::npos) return false;
        at = found + end.size();
        return true;
    };
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            if (!skipPast(at, "-->")) return false;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skipPast(at, "]]>")) return false;
        } else if (rest.starts_with("<?")) {
            if (!skipPast(at, "?>")) return false;
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            const bool closing = rest[1] == '/';
            if (!skipPast(at, ">")) return false;
            if (closing && depth > 0) --depth;
        } else {
            const std::size_t begin = at;
            if (!skipPast(at, ">")) return false;
            if (++elements > mostNodes + 1) return false;
            // An element such as <true/> or <dict/> closes itself.
            if (xml[at - 2] == '/' && at - 2 > begin) continue;
            if (++depth > deepestElement) return false;
        }
    }
    return true;
}

}  // namespace vel::usbmux
