#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How large a reply may grow once read into a tree, checked on its bytes
// before the property-list reader sees them. A binary list names its objects
// by number, so one small object reached from many places, or a chain of
// containers each reaching the next twice, grows without bound when read;
// and the reader descends into nested containers by recursion, so a deep
// enough list ends the program. Every object counts as often as it is
// reached, which is what the reader builds.
namespace vel::usbmux {

// Far beyond the four levels of a device list, far below what the reader's
// recursion can bear on a thread.
inline constexpr std::size_t deepestNesting = 32;
// More than an XML reply of the largest frame can spell out, so sharing
// buys a binary reply nothing an honest daemon would need.
inline constexpr std::size_t mostNodes = std::size_t{1} << 17;
// Text and data of all strings, keys and data objects together, by the same
// measure.
inline constexpr std::size_t mostText = std::size_t{1} << 20;

// Whether a binary property list ("bplist00") is well formed enough to walk
// and stays within the bounds once expanded.
bool binaryWithinBounds(std::span<const std::uint8_t> list);
// Whether an XML property list nests no deeper and holds no more elements
// than the bounds allow.
bool xmlWithinBounds(std::span<const std::uint8_t> list);

}  // namespace vel::usbmux
