#pragma once

#include <string>
#include <string_view>

namespace vel::ui {

// The six-digit code a device shows for a USB connection. The device shows
// ASCII digits and the bridge compares bytes, so a digit typed in another
// script (Arabic-Indic, Devanagari, full-width) counts as the ASCII digit of
// the same value, and other numeric characters (fractions, Roman numerals,
// circled or superscript digits) are not digits at all: accepting them would
// let a code through that can never match.
//
// Standard library and ICU only, so the hub's connect step can use the same
// rule as the window's field.

// The code's digits, each as its ASCII digit, in order; everything else
// dropped. What the hub keeps of the field when it connects.
std::string usbCodeDigits(std::string_view typed);

// Exactly six digits and nothing else but U+0020 spaces. Text that is not
// well-formed UTF-8 is never valid.
bool usbCodeValid(std::string_view typed);

}  // namespace vel::ui
