#pragma once

#include <utility>

#include "app/Published.h"

namespace vel::testing {

// Sets a scene in a value only its owner may assign, for tests that need the
// state and not the intent that leads to it. Observers hear of it as they
// would of the owner's own assignment.
struct PublishedSeam {
    template <class T, class Owner, class V>
    static void set(Published<T, Owner>& published, V&& value) {
        published.set(T(std::forward<V>(value)));
    }
};

template <class T, class Owner, class V>
void setPublished(Published<T, Owner>& published, V&& value) {
    PublishedSeam::set(published, std::forward<V>(value));
}

}  // namespace vel::testing
