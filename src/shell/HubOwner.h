#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/Hub.h"
#include "ui/main/Menus.h"

namespace vel {

// The application's side of the hub: it owns the hub for the life of the
// process, answers the presenter's choices on request notifications, reports
// a server that cannot listen, and stops the services in their fixed order
// when the application ends. Main thread only.
class HubOwner {
public:
    using ReportLine = std::function<void(std::string_view line)>;

    // Wires the hub's callbacks and the notifier's responses to this
    // owner; `report` receives the lines worth telling whoever started the
    // program (a server that cannot listen).
    HubOwner(std::shared_ptr<Hub> hub, ReportLine report);
    ~HubOwner();
    HubOwner(const HubOwner&) = delete;
    HubOwner& operator=(const HubOwner&) = delete;

    Hub& state() { return *state_; }
    const std::shared_ptr<Hub>& hub() const { return state_; }

    // How long after an answer on one device's notification an answer on
    // another's is taken for a click that landed there as the stack of
    // notifications moved (the second click of a double click): it answers
    // nothing and brings the window forward, where the device still waits.
    static constexpr double answerSettleSeconds = 0.6;

    // The presenter chose `action` ("allow", "deny", or "" for the
    // notification itself) on a notification with this user information.
    void notificationResponse(const std::string& action, const std::map<std::string, std::string>& userInfo);

    // Brings the main window forward; the headless application has none yet.
    void show();
    // The window layer or the link printer brings the presenter back.
    Hook<HubOwner> onShow;

    // ---- Quitting -----------------------------------------------------------
    // Puts the question to the presenter without holding up the loop, so the
    // hub keeps serving its devices meanwhile; `answer(true)` quits. While a
    // question is open, a second Quit calls it with no answer: the open one
    // comes forward and its answer stands.
    using QuitAnswer = std::function<void(bool quit)>;
    Hook<HubOwner, const ui::QuitQuestion&, QuitAnswer> askToQuit;
    // Ends the event loop; stopServices() follows when it has.
    Hook<HubOwner> onTerminate;
    // The presenter's Quit: asks first while devices other than the
    // computer's own canvas window are connected.
    void quit();
    // The application quits on its own behalf (a restart after an update):
    // this quit and every later one ask nothing.
    void quitOnItsOwnBehalf();
    // Quit, then the program starts again once its services have stopped. A
    // presenter who cancels the question cancels the restart with it.
    void quitAndReopen();
    bool relaunchRequested() const { return relaunch_; }

    // Stops Bluetooth, USB, Live view and the server, then lets the Wi-Fi
    // channel write its resume marks. Runs once; later calls do nothing.
    void stopServices();
    bool terminated() const { return terminated_; }

private:
    bool ownBehalf_ = false;
    void serverStatusChanged(ServerStatus status);

    std::shared_ptr<Hub> state_;
    ReportLine report_;
    bool failureReported_ = false;
    bool terminated_ = false;
    bool asking_ = false;
    bool quitting_ = false;
    bool relaunch_ = false;
    // The device last answered from its notification, and when (uptime).
    std::string lastAnswered_;
    double lastAnsweredAt_ = -1e9;
    // The devices that were waiting as it was answered.
    std::set<std::string> waitingAtAnswer_;
    Published<ServerStatus, Hub>::Token statusToken_ = 0;
    Signal<>::Token answerToken_ = 0;
    Hook<Hub>::Token reopenToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
