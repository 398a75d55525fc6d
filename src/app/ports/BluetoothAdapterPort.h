#pragma once

#include "base/Hook.h"

namespace vel {

// Whether this computer has a Bluetooth adapter and whether it is on, as the
// system reports it, whether or not Bluetooth connections are on. The window
// sends the presenter to the desktop's Bluetooth settings when it is off or
// missing.
class BluetoothAdapterPort {
public:
    enum class State {
        unknown,  // not asked yet, or no answer
        missing,  // no adapter, or no Bluetooth service to ask
        off,
        on,
    };

    virtual ~BluetoothAdapterPort() = default;

    // Asks once and then follows every change; each new state reaches
    // onChanged on the main queue.
    virtual void watch() = 0;

    Hook<BluetoothAdapterPort, State> onChanged;

protected:
    void announceChanged(State state) const { onChanged(state); }
};

}  // namespace vel
