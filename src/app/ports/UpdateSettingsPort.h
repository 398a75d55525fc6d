#pragma once

namespace vel {

// What the settings window offers of the self-updater beyond its phase. An
// updater implements it beside AppUpdaterPort; without it automatic checks
// read as off and the copy as one that can't update itself.
class UpdateSettingsPort {
public:
    virtual ~UpdateSettingsPort() = default;
    // Automatic checks are allowed; the updater keeps the choice.
    virtual bool automatic() const = 0;
    virtual void setAutomatic(bool on) = 0;
    // This copy can replace itself with a newer one.
    virtual bool updatable() const = 0;
};

}  // namespace vel
