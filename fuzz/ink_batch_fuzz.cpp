// Device event batches come straight off the network. Whatever bytes arrive,
// reading must not crash, and a batch that reads must survive being written
// and read again unchanged, or the state sent back to devices would drift.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "drawing/DrawingRecords.h"

namespace {

vel::Json written(const std::vector<vel::InkCommand>& batch) {
    vel::Json array = vel::Json::array();
    for (const auto& command : batch) array.push_back(vel::toJson(command));
    return array;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = vel::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto batch = vel::readInkCommands(*value);
    if (!batch) return 0;

    const vel::Json first = written(*batch);
    auto reparsed = vel::json::parse(vel::json::dump(first));
    if (!reparsed) std::abort();
    auto again = vel::readInkCommands(*reparsed);
    if (!again) std::abort();
    if (written(*again) != first) std::abort();
    return 0;
}
