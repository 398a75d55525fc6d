#pragma once

#include <string>
#include <string_view>

namespace vel::ui {

// The six-digit code a device shows for a USB connection. The device shows
// ASCII digits and the code goes out as an HTTP header compared byte for byte,
// so only 0-9 are digits here: a digit of another script (Arabic-Indic,
// full-width), a superscript or a fraction would let a code through that can
// never match. The hub's connect step keeps the same digits.

// The code's ASCII digits, in order; everything else dropped. What the hub
// keeps of the field when it connects.
std::string usbCodeDigits(std::string_view typed);

// Exactly six ASCII digits and nothing else but U+0020 spaces.
bool usbCodeValid(std::string_view typed);

}  // namespace vel::ui
