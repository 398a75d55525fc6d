#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace vel::lan {

// Deepest nesting of arrays and objects accepted from a device. Copying,
// writing or walking a JSON value recurses once per level, so a few million
// brackets in one request would exhaust the stack wherever the value goes
// next; real envelopes and requests stay within a handful of levels.
inline constexpr std::size_t maximumJsonDepth = 512;

// json::parse for text that comes from the network: nullopt for anything that
// is not one JSON value or nests deeper than `maximumJsonDepth`.
std::optional<Json> parseUntrusted(std::string_view text);

// Whether `text` can be a JSON object of at most `itemLimit` keys and values
// in all, nested ones included. It reads only the bytes outside strings and
// stops at the first that rules the text out, so a body of millions of small
// values is turned away before any of them is built. Strings are skipped with
// memchr, so a long one (the base64 of a box) costs next to nothing. Text
// that passes may still fail to parse.
bool mayBeSmallObject(std::string_view text, std::size_t itemLimit);

// The text of the string value of `key` in the outermost object of `text`,
// as written (escapes left in), or nullopt when the object has no such
// member. With the key more than once, the last one. Reads only the bytes
// outside strings, without building anything, so a sealed text of millions
// of small values costs a pass over its bytes; it does not check that the
// text is JSON, which the parser still does for a text that is let through.
std::optional<std::string_view> topLevelString(std::string_view text, std::string_view key);

// `text` with every run of JSON white space outside strings made one space:
// the same JSON document to a parser, whose tokens stay apart as they were,
// however much white space a peer padded it with. Strings are copied as they
// stand (skipped with memchr), and an unterminated one is copied to the end.
std::string collapseSpace(std::string_view text);

// Compact JSON text, or nullopt when the value holds a non-finite number or a
// string that is not UTF-8: those have no faithful JSON form, and writing
// null or replacement characters would change what the peer receives.
std::optional<std::string> dumpStrict(const Json& value);

}  // namespace vel::lan
