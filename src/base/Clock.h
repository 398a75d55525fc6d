#pragma once

namespace vel {

// The one source of time for the core. Wall time stamps things that devices
// see (expiry, countdowns, serverTime); monotonic time drives animations and
// time-outs, which must not jump when the user changes the system clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC, with fraction.
    virtual double now() const = 0;
    // Seconds since an arbitrary fixed point; never goes backwards.
    virtual double uptime() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double uptime() const override;
};

// A clock that only moves when told to; tests and replay tools use it so that
// nothing depends on how fast the machine is.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wall = 1700000000.0, double uptime = 1000.0) : wall_(wall), uptime_(uptime) {}
    double now() const override { return wall_; }
    double uptime() const override { return uptime_; }
    void setNow(double wall) { wall_ = wall; }
    void setUptime(double uptime) { uptime_ = uptime; }
    // Moves both clocks forward together, as real time would.
    void advance(double seconds) {
        wall_ += seconds;
        uptime_ += seconds;
    }

private:
    double wall_;
    double uptime_;
};

}  // namespace vel
