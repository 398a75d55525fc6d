#include "shell/RequestPrompt.h"

#include <QString>

#include <algorithm>

#include "app/ConnectionsController.h"
#include "app/NetworkAddresses.h"
#include "app/transports/browser/PlainGuestsController.h"

namespace vel {
namespace {

constexpr const char* codeLeadText = "Check this code matches their screen:";
constexpr const char* plainWarningText =
    "Not encrypted: this browser joined with the any-browser code. Its drawing, and your screen in Live view, travel "
    "openly on this Wi-Fi.";
constexpr const char* browserNoteText = "Browser names are typed by the guest, so check who's asking.";

const ControllerParticipant* waitingEntry(const Hub& hub, const std::string& id) {
    const auto& waiting = hub.connectionsController().waitingPeople.get();
    const auto found =
        std::find_if(waiting.begin(), waiting.end(), [&](const ControllerParticipant& p) { return p.id == id; });
    return found == waiting.end() ? nullptr : &*found;
}

// Screen readers read "1A2B" as a word; one character at a time they spell it.
std::string spelled(const std::string& code) {
    std::string out = "Code";
    const QString text = QString::fromStdString(code);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out += ' ';
        out += text.mid(i, length).toStdString();
        i += length;
    }
    return out;
}

}  // namespace

std::optional<RequestPrompt> RequestPrompt::forWaiting(const Hub& hub, const std::string& id) {
    const ControllerParticipant* person = waitingEntry(hub, id);
    if (!person) return std::nullopt;
    return of(hub, *person);
}

RequestPrompt RequestPrompt::of(const Hub& hub, const ControllerParticipant& person) {
    RequestPrompt prompt;
    prompt.id = person.id;
    prompt.title = person.name + " wants to draw";
    prompt.channel = network::channelLabel(person);
    if (!person.pairingCode.empty()) {
        prompt.codeLead = codeLeadText;
        prompt.code = person.pairingCode;
        prompt.codeAccessibleName = spelled(person.pairingCode);
    }
    if (hub.plainGuestsController().plainGuests().contains(person.id)) {
        prompt.plainWarning = plainWarningText;
    } else {
        prompt.offersAlwaysAllow = true;
        prompt.alwaysAllow = !hub.connectionsController().alwaysAllowOff().contains(person.id);
    }
    if (QString::fromStdString(person.device).contains(QStringLiteral("browser"), Qt::CaseInsensitive))
        prompt.browserNote = browserNoteText;
    return prompt;
}

bool answerRequest(Hub& hub, const std::string& id, RequestAnswer answer) {
    if (!waitingEntry(hub, id)) return false;
    if (answer == RequestAnswer::allow) {
        hub.connectionsController().approveController(id);
    } else {
        hub.connectionsController().removeController(id);
    }
    return true;
}

void setAlwaysAllow(Hub& hub, const std::string& id, bool on) {
    hub.connectionsController().setAlwaysAllow(id, on);
}

}  // namespace vel
