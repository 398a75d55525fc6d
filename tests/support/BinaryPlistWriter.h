#pragma once

// Writes a binary property list ("bplist00") object by object, so a test can
// point many references at one object or nest containers as deep as it
// likes, which no ordinary writer produces: the hostile replies are made
// here rather than kept as files. Objects follow the header in the order
// they were made; references and table offsets take as few bytes as the
// list allows, as writers do.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::test {

class BinaryPlistWriter {
public:
    using Ref = std::uint64_t;

    Ref string(std::string_view text) { return add(counted(0x5, text.size()) + std::string(text)); }
    Ref integer(std::uint64_t value) {
        std::string object(1, static_cast<char>(0x13));
        put(object, value, 8);
        return add(object);
    }
    Ref array(std::vector<Ref> items) {
        const std::size_t count = items.size();
        return container(0xA, count, std::move(items));
    }
    Ref dict(const std::vector<std::pair<Ref, Ref>>& entries) {
        std::vector<Ref> refs;
        for (const auto& entry : entries) refs.push_back(entry.first);
        for (const auto& entry : entries) refs.push_back(entry.second);
        return container(0xD, entries.size(), std::move(refs));
    }
    // A device entry as the daemon lists it.
    Ref device(std::uint64_t id, std::string_view connectionType = "USB") {
        return dict({{string("DeviceID"), integer(id)},
                     {string("Properties"), dict({{string("ConnectionType"), string(connectionType)}})}});
    }

    // A whole listing reply, {"DeviceList": value}, around a value.
    std::string listing(Ref value) { return finish(dict({{string("DeviceList"), value}})); }

    // The whole list with `top` as its root.
    std::string finish(Ref top) const {
        const std::size_t refSize = bytesFor(objects_.size());
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += objects_[i];
            for (Ref ref : refs_[i]) put(out, ref, refSize);
        }
        const std::uint64_t tableAt = out.size();
        const std::size_t offsetSize = bytesFor(tableAt);
        for (std::uint64_t offset : offsets) put(out, offset, offsetSize);
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize));
        put(out, objects_.size(), 8);
        put(out, top, 8);
        put(out, tableAt, 8);
        return out;
    }

private:
    static void put(std::string& out, std::uint64_t value, std::size_t size) {
        for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
    }
    static std::size_t bytesFor(std::uint64_t largest) {
        std::size_t size = 1;
        while (size < 8 && largest >> (8 * size) != 0) ++size;
        return size;
    }
    // A marker with its count, which past 14 follows as an integer object.
    static std::string counted(int type, std::size_t count) {
        std::string out;
        if (count < 15) {
            out.push_back(static_cast<char>(type << 4 | static_cast<int>(count)));
            return out;
        }
        out.push_back(static_cast<char>(type << 4 | 0xF));
        out.push_back(static_cast<char>(0x13));
        put(out, count, 8);
        return out;
    }
    Ref container(int type, std::size_t count, std::vector<Ref> refs) {
        objects_.push_back(counted(type, count));
        refs_.push_back(std::move(refs));
        return objects_.size() - 1;
    }
    Ref add(std::string object) {
        objects_.push_back(std::move(object));
        refs_.emplace_back();
        return objects_.size() - 1;
    }

    std::vector<std::string> objects_;
    std::vector<std::vector<Ref>> refs_;
};

// Hostile listings, each a device entry held in a way no daemon would.

// A device entry under `depth` arrays in the listing: its deepest value is
// depth + 4 levels down.
inline std::string nestedListing(std::size_t depth) {
    BinaryPlistWriter writer;
    BinaryPlistWriter::Ref inner = writer.device(1);
    for (std::size_t i = 0; i < depth; ++i) inner = writer.array({inner});
    return writer.listing(inner);
}

// Each level holds the one below twice: a few hundred bytes that a reader
// expands to 2^levels leaves.
inline std::string doublingListing(std::size_t levels) {
    BinaryPlistWriter writer;
    BinaryPlistWriter::Ref level = writer.device(1);
    for (std::size_t i = 0; i < levels; ++i) level = writer.array({level, level});
    return writer.listing(level);
}

inline std::string repeatedDeviceListing(std::size_t references) {
    BinaryPlistWriter writer;
    const BinaryPlistWriter::Ref device = writer.device(1);
    return writer.listing(writer.array(std::vector<BinaryPlistWriter::Ref>(references, device)));
}

}  // namespace vel::test
