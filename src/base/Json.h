#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel {

using Json = nlohmann::json;

namespace json {

// Parses JSON text without throwing; nullopt for anything that is not one
// complete JSON value, and for values nested more than 512 levels deep. Numbers out of double range come back as
// non-finite floats, which the strict readers below refuse.
std::optional<Json> parse(std::string_view text);
// Whether the array under `key` in the top-level object of this JSON text
// has more than `most` elements. The text is read only up to the element
// that makes one too many, and nothing of it is built, so a sender's
// millions cost what `most` of them do. False when there is no such array,
// and for text that stops being JSON before the answer is known.
bool arrayLongerThan(std::string_view text, std::string_view key, std::size_t most);

// Compact text of a value. Never throws: invalid UTF-8 in strings is replaced.
std::string dump(const Json& value);

// The string value of `key` in an object; nullopt when the value is not an
// object, or the member is missing or not a string.
std::optional<std::string> stringMember(const Json& object, std::string_view key);

// The strict field types of stored and sent records.
bool isFiniteNumber(const Json& value);
// An integral JSON number within signed 64 bits; 3.0 counts, 3.5 does not.
std::optional<std::int64_t> asInteger(const Json& value);

// Reads the fields of one JSON object under the records' rules: unknown keys
// are ignored, null counts as absent, a missing required field or a value of
// the wrong type (a number that is not finite included) fails the whole record.
// Failure is sticky, so a reader can read every field and check ok() once.
class ObjectReader {
public:
    explicit ObjectReader(const Json& value);

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    double requiredDouble(const char* key);
    std::int64_t requiredInteger(const char* key);
    bool requiredBool(const char* key);
    std::string requiredString(const char* key);

    std::optional<double> optionalDouble(const char* key);
    std::optional<std::int64_t> optionalInteger(const char* key);
    std::optional<bool> optionalBool(const char* key);
    std::optional<std::string> optionalString(const char* key);

    // A nested record or array read with its own reader, which returns nullopt
    // on failure.
    template <typename T>
    std::optional<T> optional(const char* key, const std::function<std::optional<T>(const Json&)>& read) {
        const Json* v = field(key);
        if (!v) return std::nullopt;
        auto result = read(*v);
        if (!result) ok_ = false;
        return result;
    }
    template <typename T>
    T required(const char* key, const std::function<std::optional<T>(const Json&)>& read) {
        const Json* v = field(key);
        if (!v) {
            ok_ = false;
            return T{};
        }
        auto result = read(*v);
        if (!result) {
            ok_ = false;
            return T{};
        }
        return std::move(*result);
    }

    // The value under key, or nullptr when absent or null.
    const Json* field(const char* key) const;

private:
    const Json* object_ = nullptr;
    bool ok_ = true;
};

// Reads every element of a JSON array with `read`; fails when the value is not
// an array or any element fails.
template <typename T>
std::optional<std::vector<T>> readArray(const Json& value, const std::function<std::optional<T>(const Json&)>& read) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto item = read(element);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace json
}  // namespace vel
