#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vel {

// Starts a program once this process has ended: a helper process waits until
// the end of a pipe only this process holds is closed (which happens when the
// process exits, however it exits), then replaces itself with the program,
// passing the path and arguments as they are (no shell). A process still
// running after `maxWaitSeconds` starts nothing. The helper keeps this
// process's standard input, output and error and nothing else.
class RelaunchAfterExit {
public:
    // -1 from pid() when the helper could not be started.
    RelaunchAfterExit(const std::string& program, const std::vector<std::string>& arguments,
                      double maxWaitSeconds = 120);
    // Does not release the helper: only the end of the process (or
    // release()) does.
    ~RelaunchAfterExit();
    RelaunchAfterExit(const RelaunchAfterExit&) = delete;
    RelaunchAfterExit& operator=(const RelaunchAfterExit&) = delete;

    pid_t pid() const { return pid_; }
    // Lets the helper go on as if this process had ended (tests, and a
    // process that wants the new copy started before it is gone).
    void release();

private:
    pid_t pid_ = -1;
    int holdFd_ = -1;
};

}  // namespace vel
