// The settings file reader over arbitrary bytes, which is what a damaged or
// hand-edited file can hold: never a crash, and whatever it accepts is
// written back as a file that reads to exactly the same values, each of the
// same JSON kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Settings.h"
#include "platform/linux/settings/JsonFileSettings.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto values = vel::JsonFileSettings::parse(input);
    if (!values) return 0;
    for (const auto& [key, value] : *values) check(!value.is_null() && !vel::settings::containsNonFinite(value));

    const auto again = vel::JsonFileSettings::parse(vel::JsonFileSettings::text(*values));
    check(again.has_value() && again->size() == values->size());
    for (const auto& [key, value] : *values) {
        const auto found = again->find(key);
        check(found != again->end());
        // dump() tells 2 from 2.0, which == does not.
        check(found->second.dump() == value.dump());
    }
    return 0;
}
