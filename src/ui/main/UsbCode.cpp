#include "ui/main/UsbCode.h"

#include "app/transports/usb/UsbController.h"

namespace vel::ui {

std::string usbCodeDigits(std::string_view typed) {
    return UsbController::codeDigits(typed);
}

bool usbCodeValid(std::string_view typed) {
    int digits = 0;
    for (const char c : typed) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return false;
        ++digits;
    }
    return digits == 6;
}

}  // namespace vel::ui
