#pragma once

// When one test runs far past anything it should need, says which test it is
// and where every thread of the program stands, then ends the program. A hang
// then costs minutes rather than the whole run's limit, and leaves behind the
// stacks that explain it (a hang that the test runner kills leaves nothing).

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/PrivateBus.h"

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace vel::test {

class HangReport final {
public:
    // Call from the program's main thread, before the tests run or from
    // inside one; the first call counts.
    static void install(std::chrono::seconds limit) {
        // Never deleted: its watcher looks at it until the process is gone,
        // after gtest has deleted the listeners it owns at exit.
        static HangReport* report = nullptr;
        if (report) return;
        report = new HangReport(limit);
        ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(*report));  // gtest owns it
        // Installed from inside a test, the report watches that one too.
        if (const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info())
            report->OnTestStart(*running);
        std::thread([] { report->watch(); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& info) {
        std::lock_guard lock(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        startedAt_ = std::chrono::steady_clock::now();
        running_ = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) {
        std::lock_guard lock(mutex_);
        running_ = false;
    }

private:
    // What gtest tells of each test, handed to the report.
    class Listener final : public ::testing::EmptyTestEventListener {
    public:
        explicit Listener(HangReport& report) : report_(report) {}
        void OnTestStart(const ::testing::TestInfo& info) override { report_.OnTestStart(info); }
        void OnTestEnd(const ::testing::TestInfo& info) override { report_.OnTestEnd(info); }

    private:
        HangReport& report_;
    };

    explicit HangReport(std::chrono::seconds limit) : limit_(limit), mainThread_(::pthread_self()) {
        struct sigaction action {};
        action.sa_handler = [](int) { printOwnStack(); };
        ::sigaction(SIGUSR2, &action, nullptr);
    }

    static void printOwnStack() {
        if (__sanitizer_print_stack_trace) {
            __sanitizer_print_stack_trace();
            return;
        }
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    }

    void watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::string name;
            {
                std::lock_guard lock(mutex_);
                if (!running_ || std::chrono::steady_clock::now() - startedAt_ < limit_) continue;
                name = name_;
            }
            std::fprintf(stderr, "\n%s has run for more than %lld s; the program's threads stand here:\n", name.c_str(),
                         static_cast<long long>(limit_.count()));
            std::fflush(stderr);
            const std::string gdb = findProgram("gdb");
            if (!gdb.empty()) {
                const std::string command = gdb + " -p " + std::to_string(::getpid()) +
                                            " -batch -nx -ex 'thread apply all bt 40' 1>&2 2>/dev/null";
                [[maybe_unused]] const int status = std::system(command.c_str());
            } else {
                std::fprintf(stderr, "(gdb is not installed: the main thread only)\n");
                ::pthread_kill(mainThread_, SIGUSR2);
                std::this_thread::sleep_for(std::chrono::seconds(5));
            }
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::chrono::seconds limit_;
    const pthread_t mainThread_;
    std::mutex mutex_;
    std::string name_;
    std::chrono::steady_clock::time_point startedAt_;
    bool running_ = false;
};

}  // namespace vel::test
