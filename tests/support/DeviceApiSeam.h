#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/DeviceApi.h"

namespace vel::testing {

// Sets a scene in what the device API keeps of each device's input (an
// applied id, a stroke whose input is watched) without the requests that
// would lead there.
struct DeviceApiSeam {
    static std::map<std::string, std::int64_t>& lastIDs(DeviceApi& api) { return api.lastIDs_; }
    static std::map<std::string, double>& inputTimes(DeviceApi& api) { return api.inputTimes_; }
    // A client that joined as a browser.
    static void markBrowserGuest(DeviceApi& api, const std::string& client) { api.browserGuests_.insert(client); }
};

inline std::map<std::string, std::int64_t>& lastIDsOf(DeviceApi& api) {
    return DeviceApiSeam::lastIDs(api);
}
inline std::map<std::string, double>& inputTimesOf(DeviceApi& api) {
    return DeviceApiSeam::inputTimes(api);
}

}  // namespace vel::testing
