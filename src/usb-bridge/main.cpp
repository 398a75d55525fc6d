#include <cstdlib>
#include <string>
#include <vector>

#include "usb-bridge/Bridge.h"

int main(int argc, char** argv) {
    vel::usbmux::followParent();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return vel::usbmux::runBridge(arguments,
                                  vel::usbmux::deadlinesWithFault(std::getenv(vel::usbmux::shorterDeadlinesFault)));
}
