#pragma once
// What the benchmark programs that print their own figures share: reading
// their command line, and summing up the samples they take.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vel::bench {

using Steady = std::chrono::steady_clock;

inline double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

inline Steady::duration span(double seconds) {
    return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

// User and system time of a process so far, in seconds; 0 when it is gone.
inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold spaces; the fields count from the parenthesis.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A device's batches at a steady rate from `start`: wait for the turn, send,
// then step to the next. Behind schedule, the next batch goes at once instead
// of a burst of them.
class Pacer {
public:
    Pacer(double rate, Steady::time_point start) : interval_(span(1.0 / rate)), next_(start) {}

    void wait() const { std::this_thread::sleep_until(next_); }
    void step() {
        next_ += interval_;
        const Steady::time_point now = Steady::now();
        if (next_ < now) next_ = now;
    }
    Steady::time_point next() const { return next_; }

private:
    Steady::duration interval_;
    Steady::time_point next_;
};

// Whether a number may be zero.
enum class Zero { refused, allowed };
// A number is finite and never negative. A larger one than `most` counts
// as `most`; a whole number is the integral part of what was given, and is
// wrong below `least`.
struct Bounds {
    Zero zero = Zero::refused;
    double most = std::numeric_limits<double>::infinity();
    int least = std::numeric_limits<int>::min();
};

// A command line of switches and "--name value" pairs, read against what a
// program takes. A word it does not know, a name without its value or a
// value out of bounds makes the whole line wrong: the program's usage goes to
// standard error and the program ends with status 2. A name given twice keeps
// its last value.
class CommandLine {
public:
    explicit CommandLine(const char* usage) : usage_(usage) {}

    void flag(std::string_view name, bool& target) {
        options_.push_back({name,
                            [&target](std::string_view) {
                                target = true;
                                return true;
                            },
                            false});
    }

    void number(std::string_view name, double& target, Bounds bounds = {}) {
        value(name, [&target, bounds](std::string_view text) {
            const std::optional<double> number = read(text, bounds);
            if (number) target = *number;
            return number.has_value();
        });
    }

    void number(std::string_view name, int& target, Bounds bounds = {}) {
        value(name, [&target, bounds](std::string_view text) {
            const std::optional<double> number = read(text, bounds);
            if (!number || static_cast<int>(*number) < bounds.least) return false;
            target = static_cast<int>(*number);
            return true;
        });
    }

    // One of a few words, each standing for a value.
    template <typename T>
    void choice(std::string_view name, T& target, std::vector<std::pair<std::string_view, T>> words) {
        value(name, [&target, words = std::move(words)](std::string_view text) {
            for (const auto& [word, meaning] : words) {
                if (word == text) {
                    target = meaning;
                    return true;
                }
            }
            return false;
        });
    }

    // A value the program reads itself; false when it is wrong.
    void value(std::string_view name, std::function<bool(std::string_view)> read) {
        options_.push_back({name, std::move(read), true});
    }

    // True when the whole line is right; otherwise prints the usage.
    bool read(int argc, char** argv) const {
        for (int i = 1; i < argc; ++i) {
            const Option* option = find(argv[i]);
            bool right = option != nullptr;
            if (right && option->takesValue) right = i + 1 < argc && option->read(argv[++i]);
            if (right && !option->takesValue) right = option->read({});
            if (!right) {
                std::fputs(usage_, stderr);
                return false;
            }
        }
        return true;
    }

private:
    struct Option {
        std::string_view name;
        std::function<bool(std::string_view)> read;
        bool takesValue;
    };

    const Option* find(std::string_view name) const {
        for (const Option& option : options_)
            if (option.name == name) return &option;
        return nullptr;
    }

    static std::optional<double> read(std::string_view text, const Bounds& bounds) {
        const std::string copy(text);
        char* end = nullptr;
        const double number = std::strtod(copy.c_str(), &end);
        if (!end || *end != '\0' || !std::isfinite(number) || number < 0) return std::nullopt;
        if (number == 0 && bounds.zero == Zero::refused) return std::nullopt;
        return std::min(number, bounds.most);
    }

    const char* usage_;
    std::vector<Option> options_;
};

// Where the samples of a run lie.
struct Spread {
    std::size_t count = 0;
    double p50 = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
};

// The sample at or below which a share `q` of the sorted samples lie; 0
// without samples.
inline double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

inline Spread spread(std::vector<double> samples) {
    Spread s;
    s.count = samples.size();
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    s.p50 = quantile(samples, 0.50);
    s.p90 = quantile(samples, 0.90);
    s.p99 = quantile(samples, 0.99);
    s.max = samples.back();
    double sum = 0;
    for (double v : samples) sum += v;
    s.mean = sum / static_cast<double>(samples.size());
    return s;
}

}  // namespace vel::bench
