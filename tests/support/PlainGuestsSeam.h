#pragma once

#include <string>

#include "app/transports/browser/PlainGuestsController.h"

namespace vel::testing {

// Sets a scene in which clients joined through the any-browser link without
// the joins that would lead there.
struct PlainGuestsSeam {
    static void admitGuest(PlainGuestsController& guests, const std::string& client) {
        guests.plainGuests_.insert(client);
    }
    static void dropGuest(PlainGuestsController& guests, const std::string& client) {
        guests.plainGuests_.erase(client);
    }
};

}  // namespace vel::testing
