#include "shell/ConnectionLinks.h"
#include "app/PairingController.h"
#include "app/StatusTexts.h"
#include "app/transports/browser/PlainGuestsController.h"

#include <utility>

namespace vel {

namespace {

void appendAnyBrowserLines(const Hub& hub, std::vector<std::string>& lines) {
    if (!hub.plainGuestsController().plainGuestsEnabled.get() || hub.plainGuestsController().plainToken().empty())
        return;
    // These links carry bearer secrets (the access token, the any-browser
    // token). Showing them on the presenter's own terminal is the point:
    // they hand them out on purpose. They go nowhere else, never to a log.
    const std::string plain = hub.plainURL();
    if (!plain.empty()) {
        lines.push_back("Any browser: " + plain);
    } else {
        lines.push_back("No network address: the link below works only on this computer.");
        lines.push_back("Any browser: http://127.0.0.1:" + std::to_string(hub.linkPort()) +
                        "/plain/?t=" + hub.plainGuestsController().plainToken());
    }
}

}  // namespace

std::vector<std::string> connectionLinkLines(const Hub& hub) {
    std::vector<std::string> lines;
    const std::vector<std::string>& links = hub.pairingController().urls.get();
    if (hub.controllerOriginIsBuiltIn() && !links.empty()) {
        // On the built-in origin a pairing link opens only an error page in a
        // browser: the any-browser link leads, the sentence says what makes
        // the encrypted page work, and the pairing links stay last for the
        // app, which reads them without opening them.
        appendAnyBrowserLines(hub, lines);
        lines.emplace_back(ownOriginNeededText);
        for (const std::string& link : links) lines.push_back("Pair a device: " + link);
        return lines;
    }
    for (const std::string& link : links) lines.push_back("Pair a device: " + link);
    appendAnyBrowserLines(hub, lines);
    return lines;
}

ConnectionLinkPrinter::ConnectionLinkPrinter(MainQueue& queue, std::weak_ptr<Hub> hub, Write write)
    : queue_(queue), hub_(std::move(hub)), write_(std::move(write)) {
    timer_ = queue_.repeating(1.0, [this] { check(); });
}

ConnectionLinkPrinter::~ConnectionLinkPrinter() {
    queue_.cancel(timer_);
}

void ConnectionLinkPrinter::check() {
    const std::shared_ptr<Hub> hub = hub_.lock();
    if (!hub) return;
    if (hub->serverFailed.get()) {
        // Printed afresh once the server listens again.
        printed_.clear();
        printedOnce_ = false;
        return;
    }
    std::vector<std::string> lines = connectionLinkLines(*hub);
    if (printedOnce_ && lines == printed_) return;
    print(std::move(lines));
}

void ConnectionLinkPrinter::printAgain() {
    const std::shared_ptr<Hub> hub = hub_.lock();
    if (!hub || hub->serverFailed.get()) return;
    print(connectionLinkLines(*hub));
}

void ConnectionLinkPrinter::print(std::vector<std::string> lines) {
    // Said also when every link goes away, so a link still on the screen
    // from earlier is not trusted.
    std::string text;
    if (lines.empty()) text = "No pairing link: this computer has no network address right now.\n";
    for (const std::string& line : lines) text += line + "\n";
    printed_ = std::move(lines);
    printedOnce_ = true;
    write_(text);
}

}  // namespace vel
