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
                   [&](const intent::SetAlwaysAllow& i) { hub.setAlwaysAllow(i.id, i.on); },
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
                   [&](const intent::RefreshLinks&) { hub.refreshPairingURLs(); },
                   [&](const intent::ExplainLocalNetwork&) { hub.explainLocalNetwork(); },
                   [&](const intent::OpenSystemSettings& i) { hub.openSystemSettings(i.page); },
                   [&](const intent::CopyText& i) {
                       hub.copyText(i.text);
                       if (i.announce) hub.announce("Copied");
                   },
                   [&](const intent::SetPlainGuests& i) { hub.setPlainGuests(i.on); },
                   [&](const intent::SetUsbCode& i) { hub.setUsbPIN(i.code); },
                   [&](const intent::ConnectUsb&) { hub.connectUSB(); },
                   [&](const intent::DisconnectUsb&) { hub.disconnectUSB(); },
                   [&](const intent::SetBluetooth& i) { hub.setBluetooth(i.on); },
                   [&](const intent::ToggleConnectCodes&) { hub.toggleConnectCodes(); },
                   [&](const intent::ChooseUseCases& i) { hub.chooseUseCases(i.ids); },
                   [&](const intent::ToggleTool& i) { hub.toggleTool(i.id); },
                   [&](const intent::ShowSettings& i) { hub.showSettings(i.tab); },
                   [&](const intent::SwitchLiveView& i) { hub.switchLiveView(i.on); },
                   [&](const intent::OpenScreenRecordingSettings&) { hub.openScreenRecordingSettings(); },
                   [&](const intent::QuitAndReopen&) { hub.quitAndReopen(); },
                   [&](const intent::SetSlidesEnabled& i) { hub.setSlidesEnabled(i.on); },
                   [&](const intent::SetSlidesBringForward& i) { hub.setSlidesBringForward(i.on); },
                   [&](const intent::RequestSlidesAutomation&) { hub.requestSlidesAutomation(); },
                   [&](const intent::RequestSlidesPermission&) { hub.requestSlidesPermission(); },
                   [&](const intent::InstallUpdate&) { hub.installUpdate(); },
                   [&](const intent::DismissUpdate&) { hub.dismissUpdate(); },
                   [&](const intent::OpenWebPage& i) { hub.openWebPage(i.url); },
               },
               intent);
}

}  // namespace vel::ui
