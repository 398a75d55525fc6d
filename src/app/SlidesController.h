#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/ControllerContext.h"
#include "app/FeatureController.h"
#include "app/ports/SlidesPort.h"

namespace vel {

// The slides remote: devices step through the presenter's slideshow and see
// where it stands, and the presenter switches it on and off. Main thread only.
class SlidesController final : public FeatureController {
public:
    // Without a remote, a stand-in that stays switched off.
    SlidesController(const ControllerContext& context, std::shared_ptr<SlidesPort> slides);
    SlidesController(const SlidesController&) = delete;
    SlidesController& operator=(const SlidesController&) = delete;

    // Hands the remote its change callback, which goes quiet once this
    // controller is gone.
    void listen();

    // Never empty.
    const std::shared_ptr<SlidesPort> slides;
    // False while the stand-in answers: the menus then say nothing of a
    // remote this machine does not have.
    bool hasRemote() const { return hasRemote_; }
    // Set by the application: the remote's state changed.
    Hook<SlidesController> onSlidesChanged;

    // Passes the presenter's switch to the slides remote.
    void setSlidesRemote(bool on);

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    void tick(double now) override;

private:
    bool hasRemote_;
    const ControllerContext context_;
    // Held weakly by the remote's callback: the remote may outlive us.
    std::shared_ptr<SlidesController*> self_ = std::make_shared<SlidesController*>(this);
};

}  // namespace vel
