#pragma once

#include <functional>
#include <memory>
#include <optional>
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

    // What the remote shows now (its phase, its document, whether it is
    // ready); a stand-in that stays off without a remote.
    const SlidesPort& remote() const { return *slides_; }
    // False while the stand-in answers: the menus then say nothing of a
    // remote this machine does not have.
    bool hasRemote() const { return hasRemote_; }
    // Set by the application: the remote's state changed.
    Hook<SlidesController> onSlidesChanged;

    // Passes the presenter's switch to the slides remote.
    void setSlidesRemote(bool on);
    // The presenter's other choices and requests, passed to the remote.
    void setBringForward(bool on) { slides_->setBringForward(on); }
    SlidesPort::SettingsHint requestAutomation() { return slides_->requestAutomation(); }
    SlidesPort::SettingsHint requestPermission() { return slides_->requestPermission(); }
    // A step of the slideshow in the session `expectedSession`, asked for by
    // `client` at `sentAt`, as a device's command asks for it.
    void step(const std::string& kind, const std::string& expectedSession, std::optional<double> sentAt,
              const std::string& client);

    std::span<const std::string_view> commandKinds() const override;
    void handleCommand(const InkCommand& command, const std::string& client) override;
    void addDocumentKeys(Json& keys, const DocumentContext& context) const override;
    // The remote's report as devices read it under the slides key; the
    // controller page parses these very bytes.
    static Json document(const SlidesPort::Report& report);
    void tick(double now) override;

private:
    // Never empty.
    const std::shared_ptr<SlidesPort> slides_;
    bool hasRemote_;
    const ControllerContext context_;
    // Held weakly by the remote's callback: the remote may outlive us.
    std::shared_ptr<SlidesController*> self_ = std::make_shared<SlidesController*>(this);
};

}  // namespace vel
