#include "shell/HubOwner.h"

#include <set>

#include <utility>

#include "app/ConnectionsController.h"
#include "app/StatusTexts.h"
#include "connections/lan/LANHost.h"
#include "shell/RequestPrompt.h"

namespace vel {

HubOwner::HubOwner(std::shared_ptr<Hub> hub, ReportLine report) : state_(std::move(hub)), report_(std::move(report)) {
    const std::weak_ptr<bool> alive = alive_;
    reopenToken_ = state_->onQuitAndReopen.listen([this, alive] {
        if (!alive.expired()) quitAndReopen();
    });
    answerToken_ = state_->connectionsController().notificationAnswered.subscribe(
        [this](const std::string& action, const std::map<std::string, std::string>& userInfo) {
            notificationResponse(action, userInfo);
        });
    // A listener that failed while the hub was being built has already said
    // so; one that fails later says so through the status line.
    if (state_->serverFailed.get()) serverStatusChanged(state_->serverStatus.get());
    statusToken_ = state_->serverStatus.subscribe([this](ServerStatus status) { serverStatusChanged(status); });
}

HubOwner::~HubOwner() {
    state_->serverStatus.unsubscribe(statusToken_);
    state_->connectionsController().notificationAnswered.unsubscribe(answerToken_);
    state_->onQuitAndReopen.withdraw(reopenToken_);
}

void HubOwner::serverStatusChanged(ServerStatus status) {
    const bool failed = status == ServerStatus::failed;
    if (failed && !failureReported_ && report_) report_(std::string(userText(status)));
    failureReported_ = failed;
}

void HubOwner::notificationResponse(const std::string& action, const std::map<std::string, std::string>& userInfo) {
    auto found = userInfo.find("id");
    const std::string id = found == userInfo.end() ? std::string() : found->second;
    // An answer about a device that meanwhile left the waiting list (answered
    // in its window, or gone quiet) does not act on it again.
    if (action == "allow" || action == "deny") {
        const double now = state_->clock.uptime();
        // Only a notification that was already up when the last answer was
        // given can have moved under the pointer; a request that came in
        // since is answered as chosen.
        if (id != lastAnswered_ && now - lastAnsweredAt_ < answerSettleSeconds && waitingAtAnswer_.contains(id)) {
            show();
            return;
        }
        std::set<std::string> waiting;
        for (const ControllerParticipant& person : state_->connectionsController().waitingPeople.get())
            waiting.insert(person.id);
        if (answerRequest(*state_, id, action == "allow" ? RequestAnswer::allow : RequestAnswer::deny)) {
            lastAnswered_ = id;
            lastAnsweredAt_ = now;
            waitingAtAnswer_ = std::move(waiting);
            return;
        }
    }
    show();
}

void HubOwner::show() {
    onShow();
}

void HubOwner::quit() {
    if (terminated_ || quitting_) return;
    const auto question = ui::quitQuestion(ownBehalf_ ? ui::QuitReason::onItsOwnBehalf : ui::QuitReason::presenter,
                                           state_->connectionsController().connectedPeople.get());
    if (question && askToQuit) {
        if (asking_) {
            askToQuit(*question, nullptr);
            return;
        }
        asking_ = true;
        const std::weak_ptr<bool> alive = alive_;
        askToQuit(*question, [this, alive](bool confirmed) {
            if (alive.expired() || !asking_) return;
            asking_ = false;
            if (!confirmed) {
                // Everything stays as it was, the restart included.
                relaunch_ = false;
                return;
            }
            quitting_ = true;
            onTerminate();
        });
        return;
    }
    quitting_ = true;
    onTerminate();
}

void HubOwner::quitOnItsOwnBehalf() {
    ownBehalf_ = true;
    quit();
}

void HubOwner::quitAndReopen() {
    if (terminated_ || quitting_) return;
    relaunch_ = true;
    quit();
}

void HubOwner::stopServices() {
    if (terminated_) return;
    terminated_ = true;
    Hub& hub = *state_;
    hub.shutdown();
    hub.server().stop();
    hub.secureLAN().prepareForQuit();
}

}  // namespace vel
