#include "app/SlidesController.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "app/Hub.h"
#include "drawing/CommandKinds.h"

namespace vel {

namespace {

// Stands in while no slides remote exists: devices see the remote switched
// off, and every step goes nowhere.
class NoSlides final : public SlidesPort {
public:
    void poll() override {}
    void step(const std::string&, const std::string&, std::optional<double>, const std::string&) override {}
    void setEnabled(bool) override {}
    bool ready() const override { return false; }
    Json object() const override {
        return Json{{"enabled", false},
                    {"ready", false},
                    {"status", "Slides remote is off."},
                    {"session", ""},
                    {"app", "Google Slides"}};
    }
};

}  // namespace

SlidesController::SlidesController(Hub& hub, std::shared_ptr<SlidesPort> port)
    : hasRemote_(port != nullptr), hub_(hub) {
    slides = port ? std::move(port) : std::make_shared<NoSlides>();
}

void SlidesController::listen(const std::weak_ptr<Hub>& weak) {
    slides->onChange = [weak] {
        const std::shared_ptr<Hub> hub = weak.lock();
        if (!hub) return;
        hub->announceChange();
        const SlidesController& self = hub->slidesController();
        if (self.onSlidesChanged) self.onSlidesChanged();
    };
}

void SlidesController::setSlidesRemote(bool on) {
    slides->setEnabled(on);
}

std::span<const std::string_view> SlidesController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::slides>;
}

void SlidesController::handleCommand(const InkCommand& command, const std::string& client) {
    // A send time that is no time cannot be compared with the clock.
    std::optional<double> sentAt = command.value;
    if (sentAt && !std::isfinite(*sentAt)) sentAt.reset();
    slides->step(command.kind, command.name.value_or(""), sentAt, client);
}

void SlidesController::addDocumentKeys(Json& keys, const DocumentContext&) const {
    keys["slides"] = slides->object();
}

void SlidesController::tick(double) {
    slides->poll();
}

}  // namespace vel
