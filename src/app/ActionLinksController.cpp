#include "app/ActionLinksController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CommandRouter.h"
#include "app/DeviceServing.h"
#include "app/OverlayController.h"
#include "app/OwnSecrets.h"
#include "app/SlidesController.h"
#include "app/ports/SlidesPort.h"
#include "base/Clock.h"
#include "base/Crypto.h"
#include "base/Settings.h"
#include "connections/participants/SecretStore.h"
#include "drawing/DrawingModel.h"

namespace vel {

namespace {

constexpr std::string_view actionPathPrefix = "/action/";

// Why an action link did nothing; each has one status and one sentence.
enum class ActionRefusal { outOfDate, unknownAction };

HTTPResponse refuse(ActionRefusal refusal) {
    if (refusal == ActionRefusal::outOfDate) {
        return HTTPResponse::json(
            Json{{"ok", false},
                 {"message", "This action link is out of date. Copy it again from Vellora → Settings → Tools."}},
            403);
    }
    return HTTPResponse::json(Json{{"ok", false}, {"message", "Vellora doesn't know that action."}}, 404);
}

constexpr double defaultTimerSeconds = 300;
constexpr double shortestTimerMinutes = 1;
constexpr double longestTimerMinutes = 99;

// How long a timer the link asks for: five minutes unless it names a
// length, never shorter than one minute nor longer than 99.
double timerSeconds(std::optional<double> minutes) {
    if (!minutes || !std::isfinite(*minutes)) return defaultTimerSeconds;
    if (*minutes >= shortestTimerMinutes) return std::min(*minutes, longestTimerMinutes) * 60;
    return shortestTimerMinutes * 60;
}

// A decimal number with an optional sign and nothing around it.
std::optional<double> decimalNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

InkCommand command(std::string kind) {
    InkCommand c;
    c.kind = std::move(kind);
    return c;
}

constexpr std::string_view noScreenText =
    "Vellora can't find a screen to copy. Check that the screen is connected, then try again.";

}  // namespace

ActionLinksController::ActionLinksController(const ControllerContext& context, SecretStore& secrets,
                                             const DeviceServing& serving, CommandRouter& router,
                                             OverlayController& overlay, SlidesController& slides)
    : actionKey(context.willChange, {}),
      context_(context),
      secrets_(secrets),
      serving_(serving),
      router_(router),
      overlay_(overlay),
      slides_(slides) {
    if (context_.servicesOn()) readActionKey();
    // A kept key that cannot be read is not replaced: the links already
    // handed out carry it and work again once it can be read.
    if (keyUnreadable_) {
        context_.notices.showPresenterNotice(Notice::of(Notice::Kind::actionKeyUnreadable));
        return;
    }
    if (actionKey->empty()) resetActionKey();
}

void ActionLinksController::readActionKey() {
    // The key opens presenting actions to anything that knows it, so it is
    // kept with the other secrets; a key an older settings file still holds
    // is moved there.
    std::optional<std::string> key;
    const SecretStore::ReadResult stored = secrets_.read(ownSecretService, actionKeyAccount);
    if (stored.status == SecretStore::ReadStatus::error) {
        // An older settings file's key stays where it is too, for a run that
        // can read the store to settle.
        keyUnreadable_ = true;
        return;
    }
    if (stored.status == SecretStore::ReadStatus::found) key = toString(stored.bytes);
    if (auto old = settings::stringValue(context_.settings, Keys::actionKey)) {
        bool kept = key && !key->empty();
        if (!kept && !old->empty()) {
            kept = secrets_.write(ownSecretService, actionKeyAccount, toBytes(*old)).ok();
            key = *old;
        }
        if (kept || old->empty()) context_.settings.remove(Keys::actionKey);
    }
    actionKey = key.value_or("");
}

void ActionLinksController::resetActionKey() {
    std::string key = crypto::hexLower(crypto::randomBytes(16));
    // A key that cannot be kept still works until the program quits; nor is
    // one written over a kept key that could not be read.
    if (context_.servicesOn() && !keyUnreadable_) secrets_.write(ownSecretService, actionKeyAccount, toBytes(key));
    actionKey = std::move(key);
}

const std::vector<ActionLinksController::ActionLink>& ActionLinksController::actions() {
    static const std::vector<ActionLink> table{
        {"toggle-drawings", "Show or hide drawings"},
        {"clear", "Clear drawings"},
        {"undo", "Undo"},
        {"spotlight", "Spotlight on or off"},
        {"whiteboard", "Whiteboard on or off"},
        {"screenshot", "Copy screenshot with drawings"},
        {"timer?minutes=5", "Start a 5-minute timer"},
        {"timer-stop", "Stop the timer"},
        {"next-slide", "Next slide"},
        {"previous-slide", "Previous slide"},
    };
    return table;
}

std::string ActionLinksController::actionURL(std::string_view id) const {
    std::string_view path = id;
    std::string_view query;
    if (const auto mark = id.find('?'); mark != std::string_view::npos) {
        path = id.substr(0, mark);
        query = id.substr(mark + 1);
    }
    // The port the server listens on, which `--port` may have moved.
    std::string link = "http://127.0.0.1:" + std::to_string(serving_.linkPort()) + "/action/";
    link += path;
    link += '?';
    if (!query.empty()) {
        link += query;
        link += '&';
    }
    link += "key=";
    link += actionKey.get();
    return link;
}

HTTPResponse ActionLinksController::handleAction(const HTTPRequest& request) {
    const auto presented = request.query.find("key");
    const std::string_view key = presented != request.query.end() ? std::string_view(presented->second) : "";
    // An empty key opens nothing; the comparison takes the same time
    // wherever the presented key first differs.
    const std::string& current = actionKey.get();
    if (current.empty() || !crypto::constantTimeEquals(key, current)) return refuse(ActionRefusal::outOfDate);

    const std::string name =
        request.path.size() > actionPathPrefix.size() ? request.path.substr(actionPathPrefix.size()) : std::string();
    const auto minutesText = request.query.find("minutes");
    const std::optional<double> minutes =
        minutesText != request.query.end() ? decimalNumber(minutesText->second) : std::nullopt;

    const std::optional<std::string> done = runAction(name, minutes);
    if (!done) return refuse(ActionRefusal::unknownAction);
    return HTTPResponse::json(Json{{"ok", true}, {"message", *done}});
}

std::optional<std::string> ActionLinksController::runAction(const std::string& name, std::optional<double> minutes) {
    const std::string local(wire::client::local);
    OverlayController& overlay = overlay_;
    auto drawingsText = [&overlay] {
        return std::string(overlay.screen().visible() ? "Drawings shown" : "Drawings hidden");
    };

    if (name == "toggle-drawings") {
        overlay.screen().setDrawingsVisible(!overlay.screen().visible());
        return drawingsText();
    }
    if (name == "show-drawings") {
        overlay.screen().setDrawingsVisible(true);
        return "Drawings shown";
    }
    if (name == "hide-drawings") {
        overlay.screen().setDrawingsVisible(false);
        return "Drawings hidden";
    }
    if (name == "clear") {
        router_.handleCommand(command("clear"), local);
        return "Drawings cleared";
    }
    if (name == "undo") {
        router_.handleCommand(command("undo"), local);
        return "Undone";
    }
    if (name == "redo") {
        router_.handleCommand(command("redo"), local);
        return "Redone";
    }
    if (name == "spotlight") {
        overlay.zoom().toggleSpotlight();
        return context_.model.spotlight().enabled ? "Spotlight on" : "Spotlight off";
    }
    if (name == "whiteboard") {
        overlay.mouse().toggleWhiteboard();
        return context_.model.board().empty() ? "Whiteboard off" : "Whiteboard on";
    }
    if (name == "screenshot") {
        if (overlay.screenshots().copyScreenshot()) return "Copying screenshot";
        // Told apart from a copy still running: waiting would not help.
        if (!overlay.screen().target()) return std::string(noScreenText);
        return "Already copying a screenshot. Try again in a few seconds.";
    }
    if (name == "timer") {
        InkCommand start = command("timer");
        start.value = timerSeconds(minutes);
        router_.handleCommand(start, local);
        return "Timer started";
    }
    if (name == "timer-stop") {
        InkCommand stop = command("timer");
        stop.enabled = false;
        router_.handleCommand(stop, local);
        return "Timer stopped";
    }
    if (name == "next-slide" || name == "previous-slide") {
        const SlidesPort& slides = slides_.remote();
        slides_.step(name == "next-slide" ? "slideNext" : "slidePrevious", slides.report().session,
                     context_.clock.now(), local);
        if (slides.ready()) return "Slide changed";
        return slides.report().status;
    }
    return std::nullopt;
}

}  // namespace vel
