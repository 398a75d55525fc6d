#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/MainQueue.h"

namespace vel {

// One running copy per user. The first copy holds a lock in the user's
// private runtime folder for as long as it runs and listens on a socket
// beside it; a later copy finds the lock taken, asks the first one through
// the socket to come forward, and ends. The lock is an flock on a file closed
// on exec, so it dies with the process and never outlives it in a child.
// The socket is opened together with the lock, so a request that comes while
// the first copy is still starting waits for it instead of getting lost.
class SingleInstance {
public:
    // The folder for the lock and the socket: $XDG_RUNTIME_DIR/vellora, made
    // private to the user; nullopt when there is no usable runtime folder.
    static std::optional<std::filesystem::path> defaultFolder();

    // Takes the lock in `folder` and opens the socket. Returns nullptr when
    // another copy holds the lock. A folder that cannot be used at all yields
    // an instance that holds nothing, so the program still runs.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder);
    // Asks the copy that holds the lock in `folder` to come forward. Whether
    // the request was delivered.
    static bool askRunningCopyToShow(const std::filesystem::path& folder);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Answers later copies on the queue, those that asked before included;
    // onShow runs for each request.
    void listen(MainQueue& queue, std::function<void()> onShow);

    bool holdsLock() const { return lockFd_ >= 0; }

private:
    explicit SingleInstance(std::filesystem::path folder, int lockFd);
    void openSocket();
    void accept();

    std::filesystem::path folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    MainQueue* queue_ = nullptr;
    MainQueue::TaskId watch_ = 0;
    std::function<void()> onShow_;
};

}  // namespace vel
