#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/MainQueue.h"

namespace vel {

// One running copy per user. The first copy holds a lock in the user's
// private runtime folder for as long as it runs and listens on a socket
// beside it; a later copy finds the lock taken, asks the first one through
// the socket to come forward, and ends. The lock is an flock on a file closed
// on exec, so it dies with the process and never outlives it in a child.
// The socket is opened together with the lock, so a request that comes while
// the first copy is still starting waits for it instead of getting lost.
//
// A request is one line: "show", or "action NAME" (a shortcut's action),
// which the running copy answers with one line ("done", "off", "unknown")
// before it closes the connection. A connection that says nothing still
// means "show", as it always has.
class SingleInstance {
public:
    // The running copy's answer to an action; what the asking copy makes of
    // the exchange adds the cases where no answer came.
    enum class ActionAnswer { done, shortcutsOff, unknownAction };
    enum class ActionReply { done, shortcutsOff, unknownAction, notRunning, noAnswer };
    using ActionHandler = std::function<ActionAnswer(std::string_view action)>;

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
    // Asks the copy that holds the lock in `folder` to do a shortcut's action
    // and waits up to `waitSeconds` for its answer (a copy still starting
    // answers once its loop runs).
    static ActionReply askRunningCopyToAct(const std::filesystem::path& folder, std::string_view action,
                                           double waitSeconds);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Answers later copies on the queue, those that asked before included;
    // onShow runs for each request to come forward, onAction for each action
    // (without it, actions are answered "off").
    void listen(MainQueue& queue, std::function<void()> onShow, ActionHandler onAction = {});

    bool holdsLock() const { return lockFd_ >= 0; }

private:
    explicit SingleInstance(std::filesystem::path folder, int lockFd);
    void openSocket();
    void accept();
    struct Peer {
        MainQueue::TaskId watch = 0;
        MainQueue::TaskId timer = 0;
        std::string received;
    };

    void readPeer(int fd);
    // Reads what the peer has sent so far without waiting; true once its
    // line, too long a line or its end is in.
    static bool receive(int fd, Peer& peer);
    static std::optional<std::string> lineOf(const Peer& peer);
    void finishPeer(int fd, std::optional<std::string> answer);
    void closePeer(int fd);

    std::filesystem::path folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    MainQueue* queue_ = nullptr;
    MainQueue::TaskId watch_ = 0;
    std::function<void()> onShow_;
    ActionHandler onAction_;
    // Connections whose request has not fully arrived, by descriptor.
    std::map<int, Peer> peers_;
};

}  // namespace vel
