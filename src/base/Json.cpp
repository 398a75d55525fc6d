#include "base/Json.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vel::json {

namespace {

// nlohmann refuses a whole document when one number overflows a double, but
// our records must fail only the record holding it (a project step in a replay,
// one event in a batch is still the batch). So such numbers are swapped for a
// marker object before parsing and turned into an infinite float afterwards,
// which every strict reader refuses as "not a finite number".
// Copying, writing and destroying a value recurse once per level, so a
// document nested deeper than any record of ours is refused before it is
// built: a small body of brackets must not be able to exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

// JSON text of the marker key: a NUL byte that no real key of ours holds.
const char* const kNonFiniteKey = "\\u0000vel-nonfinite";

bool overflows(std::string_view token) {
    // Without an exponent a double overflows only past 309 digits, so the
    // common short number needs no conversion at all.
    if (token.size() <= 300 && token.find_first_of("eE") == std::string_view::npos) return false;
    static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(token);
    char* end = nullptr;
    double d = ::strtod_l(copy.c_str(), &end, cLocale);
    return std::isinf(d);
}

struct Scan {
    bool tooDeep = false;
    // The text with overflowing numbers replaced; absent when there were none
    // (the common case, which then costs one pass over the text).
    std::optional<std::string> marked;
};

Scan scan(std::string_view text) {
    Scan result;
    std::size_t copied = 0;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                result.tooDeep = true;
                return result;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = i;
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                                       text[i] == '+' || text[i] == '.' || text[i] == 'e' || text[i] == 'E'))
                ++i;
            std::string_view token = text.substr(start, i - start);
            if (overflows(token)) {
                if (!result.marked) result.marked.emplace();
                result.marked->append(text.substr(copied, start - copied));
                result.marked->append("{\"");
                result.marked->append(kNonFiniteKey);
                result.marked->append(token[0] == '-' ? "\":-1}" : "\":1}");
                copied = i;
            }
            continue;
        }
        ++i;
    }
    if (result.marked) result.marked->append(text.substr(copied));
    return result;
}

void restoreOverflows(Json& value) {
    if (value.is_object()) {
        static const std::string key = std::string(1, '\0') + "vel-nonfinite";
        if (value.size() == 1 && value.contains(key)) {
            double sign = value[key].get<double>() < 0 ? -1.0 : 1.0;
            value = sign * std::numeric_limits<double>::infinity();
            return;
        }
        for (auto& [k, v] : value.items()) restoreOverflows(v);
    } else if (value.is_array()) {
        for (auto& v : value) restoreOverflows(v);
    }
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    auto scanned = scan(text);
    if (scanned.tooDeep) return std::nullopt;
    const auto& marked = scanned.marked;
    std::string_view input = marked ? std::string_view(*marked) : text;
    Json value = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    if (marked) restoreOverflows(value);
    return value;
}

namespace {

// Counts the elements of one array of the top-level object as the text is
// read, and stops the reading once they are too many.
class ElementCount final : public nlohmann::json_sax<Json> {
public:
    ElementCount(std::string_view key, std::size_t most) : key_(key), most_(most) {}
    bool over() const { return over_; }

    bool null() override { return element(); }
    bool boolean(bool) override { return element(); }
    bool number_integer(number_integer_t) override { return element(); }
    bool number_unsigned(number_unsigned_t) override { return element(); }
    bool number_float(number_float_t, const string_t&) override { return element(); }
    bool string(string_t&) override { return element(); }
    bool binary(binary_t&) override { return element(); }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) named_ = name == key_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value begins: an element of the array when it sits right in it.
    bool element() {
        if (!inArray_ || depth_ != 2) return true;
        over_ = ++count_ > most_;
        return !over_;
    }
    bool open(bool array) {
        if (!element()) return false;
        if (depth_ == 1 && array && named_) inArray_ = true;
        ++depth_;
        // Deeper than any record of ours: nothing more is worth reading.
        return depth_ <= kMaxDepth;
    }
    bool close() {
        --depth_;
        if (depth_ == 1) inArray_ = false;
        return true;
    }

    std::string_view key_;
    std::size_t most_;
    std::size_t depth_ = 0;
    std::size_t count_ = 0;
    bool named_ = false;
    bool inArray_ = false;
    bool over_ = false;
};

}  // namespace

bool arrayLongerThan(std::string_view text, std::string_view key, std::size_t most) {
    ElementCount count(key, most);
    Json::sax_parse(text.begin(), text.end(), &count);
    return count.over();
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isFiniteNumber(const Json& value) {
    if (value.is_number_integer()) return true;  // signed and unsigned
    return value.is_number_float() && std::isfinite(value.get<double>());
}

std::optional<std::int64_t> asInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 itself is out of range, so compare against it exclusively.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

ObjectReader::ObjectReader(const Json& value) {
    if (value.is_object())
        object_ = &value;
    else
        ok_ = false;
}

const Json* ObjectReader::field(const char* key) const {
    if (!object_) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<double> ObjectReader::optionalDouble(const char* key) {
    const Json* v = field(key);
    if (!v) return std::nullopt;
    if (!isFiniteNumber(*v)) {
        ok_ = false;
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<std::int64_t> ObjectReader::optionalInteger(const char* key) {
    const Json* v = field(key);
    if (!v) return std::nullopt;
    auto i = asInteger(*v);
    if (!i) ok_ = false;
    return i;
}

std::optional<bool> ObjectReader::optionalBool(const char* key) {
    const Json* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        ok_ = false;
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<std::string> ObjectReader::optionalString(const char* key) {
    const Json* v = field(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        ok_ = false;
        return std::nullopt;
    }
    return v->get<std::string>();
}

double ObjectReader::requiredDouble(const char* key) {
    if (!field(key)) ok_ = false;
    return optionalDouble(key).value_or(0.0);
}

std::int64_t ObjectReader::requiredInteger(const char* key) {
    if (!field(key)) ok_ = false;
    return optionalInteger(key).value_or(0);
}

bool ObjectReader::requiredBool(const char* key) {
    if (!field(key)) ok_ = false;
    return optionalBool(key).value_or(false);
}

std::string ObjectReader::requiredString(const char* key) {
    if (!field(key)) ok_ = false;
    return optionalString(key).value_or(std::string());
}

}  // namespace vel::json
