#pragma once

// A helper program a benchmark starts (an X server, a desktop, the program
// under measure).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace vel::bench {

// A process this benchmark starts, ended (and waited for) with this object,
// and with this process should the benchmark die first. Its output goes to
// `log`, or nowhere.
class Child {
public:
    static std::unique_ptr<Child> start(const std::filesystem::path& program, std::vector<std::string> args,
                                        const std::vector<std::string>& environment, int keepOpen = -1,
                                        const std::filesystem::path& log = {}) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return nullptr;
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            if (keepOpen >= 0) ::fcntl(keepOpen, F_SETFD, 0);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out =
                log.empty() ? ::open("/dev/null", O_WRONLY) : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in >= 0) ::dup2(in, STDIN_FILENO);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execve(program.c_str(), argv.data(), environment.empty() ? environ : envp.data());
            ::_exit(127);
        }
        return std::unique_ptr<Child>(new Child(pid));
    }
    ~Child() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

}  // namespace vel::bench
