#pragma once

#include <cstdint>
#include <string>

namespace vel {

// What the self-updater is doing, as the windows show it.
struct UpdatePhase {
    enum class Kind { idle, checking, available, downloading, installing, upToDate, failed };
    Kind kind = Kind::idle;
    // An available update (kind available).
    std::string version;
    std::int64_t build = 0;
    std::string notes;
    // What went wrong, in one sentence for the presenter (kind failed).
    std::string message;

    bool operator==(const UpdatePhase&) const = default;
};

// The self-updater. The hub only keeps it for the life of the process; the
// application starts its checks and the windows show its state.
class AppUpdaterPort {
public:
    virtual ~AppUpdaterPort() = default;
    // Begins the automatic checks when the presenter allows them.
    virtual void start() = 0;

    // An updater that knows of no update says idle, and its operations do
    // nothing.
    virtual UpdatePhase phase() const { return {}; }
    // The running copy's version followed by its build in parentheses.
    virtual std::string versionLabel() const { return {}; }
    virtual void install() {}
    // Returns a shown update, "up to date" or failure to idle.
    virtual void dismiss() {}
    virtual void check(bool /*userInitiated*/) {}
    // Whether this copy may replace itself (a release in a folder it can
    // write, not a package manager's or a development build).
    virtual bool updatable() const { return false; }
    // The presenter's "Check for updates automatically"; kept in the settings.
    virtual bool automatic() const { return false; }
    virtual void setAutomatic(bool /*on*/) {}
};

}  // namespace vel
