#pragma once

#include <gtest/gtest.h>

#include "connections/bluetooth/BLEError.h"

namespace vel::test {

// Runs `f`, which must throw the failure `expected`.
template <typename F>
void expectFailure(BLEError expected, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no failure; expected " << describe(expected);
    } catch (const BLEFailure& e) {
        EXPECT_EQ(e.error(), expected) << e.what();
    }
}

}  // namespace vel::test
