#include "app/SlidesController.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "app/ports/NoSlides.h"
#include "connections/protocol/Wire.h"
#include "drawing/CommandKinds.h"

namespace vel {

SlidesController::SlidesController(const ControllerContext& context, std::shared_ptr<SlidesPort> port)
    : slides_(port ? port : std::make_shared<NoSlides>()), hasRemote_(port != nullptr), context_(context) {}

void SlidesController::listen() {
    slides_->onChange.listen([weak = std::weak_ptr<SlidesController*>(self_)] {
        const std::shared_ptr<SlidesController*> self = weak.lock();
        if (!self) return;
        (*self)->context_.willChange.send();
        (*self)->onSlidesChanged();
    });
}

void SlidesController::step(const std::string& kind, const std::string& expectedSession, std::optional<double> sentAt,
                            const std::string& client) {
    slides_->step(kind, expectedSession, sentAt, client);
}

void SlidesController::setSlidesRemote(bool on) {
    slides_->setEnabled(on);
}

std::span<const std::string_view> SlidesController::commandKinds() const {
    return ownedCommandKinds<CommandOwner::slides>;
}

void SlidesController::handleCommand(const InkCommand& command, const std::string& client) {
    // A send time that is no time cannot be compared with the clock.
    std::optional<double> sentAt = command.value;
    if (sentAt && !std::isfinite(*sentAt)) sentAt.reset();
    slides_->step(command.kind, command.name.value_or(""), sentAt, client);
}

void SlidesController::addDocumentKeys(Json& keys, const DocumentContext&) const {
    keys[std::string(wire::key::slides)] = document(slides_->report());
}

Json SlidesController::document(const SlidesPort::Report& report) {
    return Json{{"enabled", report.enabled},
                {"ready", report.ready},
                {"status", report.status},
                {"session", report.session},
                {"app", report.app}};
}

void SlidesController::tick(double) {
    slides_->poll();
}

}  // namespace vel
