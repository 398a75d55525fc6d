#pragma once

#include <string>
#include <string_view>

#include "app/Hub.h"
#include "ui/main/HubActions.h"
#include "ui/main/HubSnapshot.h"

namespace vel::ui {

// What the windows show of the live hub, read on the main thread. Fields the
// hub has no source for yet keep the snapshot's defaults.
HubSnapshot snapshotOf(const Hub& hub);

// The windows' operations over the live hub, on the main thread. Copies go
// through the hub's clipboard like every other copy of the program; settings
// pages open where this desktop has them.
class LiveHubActions : public HubActions {
public:
    explicit LiveHubActions(Hub& hub) : hub_(hub) {}

    void handleCommand(const Command& command) override;
    void approveController(const std::string& id, bool remember) override;
    void removeController(const std::string& id) override;
    void forgetDevice(const std::string& id) override;
    void resetAllConnections() override;
    void setAlwaysAllow(const std::string& id, bool on) override;
    void announceChange() override;
    void openController() override;
    void startServer() override;
    void showSettings(const std::string& tab) override;
    void refreshPairingURLs() override;
    void explainLocalNetwork() override;
    void setNearbyEnabled(bool on) override;
    void setSelectedURL(const std::string& url) override;
    bool setControllerOrigin(const std::string& origin) override;
    void setPlainGuests(bool on) override;
    void setUsbPIN(const std::string& pin) override;
    void connectUSB() override;
    void disconnectUSB() override;
    void setBluetooth(bool on) override;
    void setDrawingsVisible(bool on) override;
    void setTargetID(std::uint32_t displayID) override;
    void clearZoomOwner() override;
    void updateOverlay() override;
    void resetZoomAndSpotlight() override;
    void toggleConnectCodes() override;
    void setShowDeviceBadge(bool on) override;
    void switchLiveView(bool on) override;
    void openScreenRecordingSettings() override;
    void quitAndReopen() override;
    void chooseUseCases(const std::set<std::string>& ids) override;
    void toggleTool(const std::string& id) override;
    void moveTool(const std::string& id, int offset) override;
    void resetActionKey() override;
    void setShortcutsEnabled(bool on) override;
    void setShortcutImageID(const std::string& id) override;
    void chooseShortcutImage() override;
    void importImage() override;
    void exportDrawing() override;
    void setSlidesEnabled(bool on) override;
    void setSlidesBringForward(bool on) override;
    void requestSlidesAutomation() override;
    void requestSlidesPermission() override;
    void copyText(const std::string& text) override;
    void announce(const std::string& text) override;
    void openSystemSettings(SystemPage page) override;
    void checkForUpdates() override;
    void installUpdate() override;
    void dismissUpdate() override;
    void openWebPage(const std::string& url) override;

private:
    Hub& hub_;
};

}  // namespace vel::ui
