#include "ui/main/HubActions.h"

namespace vel::ui {
namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

void dispatch(HubActions& hub, const Intent& intent) {
    std::visit(Overloaded{
                   [&](const intent::SendCommand& i) { hub.handleCommand(i.command); },
                   [&](const intent::OpenController&) { hub.openController(); },
                   [&](const intent::StartServer&) { hub.startServer(); },
                   [&](const intent::Approve& i) { hub.approveController(i.id, i.remember); },
                   [&](const intent::Remove& i) { hub.removeController(i.id); },
                   [&](const intent::Forget& i) { hub.forgetDevice(i.id); },
                   [&](const intent::SetAlwaysAllow& i) {
                       hub.setAlwaysAllowOff(i.id, !i.on);
                       // The set is not published, so nothing else tells the views.
                       hub.announceChange();
                   },
                   [&](const intent::SetDrawingsVisible& i) { hub.setDrawingsVisible(i.on); },
                   [&](const intent::ChooseScreen& i) {
                       hub.setTargetID(i.displayID);
                       // A device's zoom belongs to the display it was made on.
                       hub.clearZoomOwner();
                       hub.updateOverlay();
                   },
                   [&](const intent::ResetZoom&) { hub.resetZoomAndSpotlight(); },
                   [&](const intent::SetShortcutsEnabled& i) { hub.setShortcutsEnabled(i.on); },
                   [&](const intent::SetShortcutImage& i) { hub.setShortcutImageID(i.id); },
                   [&](const intent::ChooseShortcutImage&) { hub.chooseShortcutImage(); },
               },
               intent);
}

}  // namespace vel::ui
