#pragma once

#include <string>
#include <vector>

#include "ui/main/HubActions.h"

namespace vel::ui::test {

// Writes each call down as one line, "name(arguments)", in call order, so a
// test compares what a control did with a list of lines.
class RecordingHubActions final : public HubActions {
public:
    std::vector<std::string> calls;

    void handleCommand(const Command& c) override {
        std::string line = "handleCommand(" + c.kind;
        if (c.enabled) line += std::string(", enabled=") + (*c.enabled ? "true" : "false");
        if (c.value) line += ", value=" + number(*c.value);
        if (c.name) line += ", name=" + *c.name;
        if (c.imageID) line += ", imageID=" + *c.imageID;
        add(line + ")");
    }
    void approveController(const std::string& id, bool remember) override {
        add("approveController(" + id + ", " + flag(remember) + ")");
    }
    void removeController(const std::string& id) override { add("removeController(" + id + ")"); }
    void forgetDevice(const std::string& id) override { add("forgetDevice(" + id + ")"); }
    void resetAllConnections() override { add("resetAllConnections()"); }
    void setAlwaysAllowOff(const std::string& id, bool off) override {
        add("setAlwaysAllowOff(" + id + ", " + flag(off) + ")");
    }
    void announceChange() override { add("announceChange()"); }
    void openController() override { add("openController()"); }
    void startServer() override { add("startServer()"); }
    void showSettings(const std::string& tab) override { add("showSettings(" + tab + ")"); }
    void refreshPairingURLs() override { add("refreshPairingURLs()"); }
    void updateNearbyDiscovery() override { add("updateNearbyDiscovery()"); }
    void explainLocalNetwork() override { add("explainLocalNetwork()"); }
    void setNearbyEnabled(bool on) override { add("setNearbyEnabled(" + flag(on) + ")"); }
    void setSelectedURL(const std::string& url) override { add("setSelectedURL(" + url + ")"); }
    // Accepts what the hub accepts: "" or "https://" and a host name.
    bool setControllerOrigin(const std::string& origin) override {
        add("setControllerOrigin(" + origin + ")");
        return origin.empty() || (origin.starts_with("https://") && origin.find_first_of(":/", 8) == std::string::npos);
    }
    void setPlainGuests(bool on) override { add("setPlainGuests(" + flag(on) + ")"); }
    void setUsbPIN(const std::string& pin) override { add("setUsbPIN(" + pin + ")"); }
    void connectUSB() override { add("connectUSB()"); }
    void disconnectUSB() override { add("disconnectUSB()"); }
    void setBluetooth(bool on) override { add("setBluetooth(" + flag(on) + ")"); }
    void setDrawingsVisible(bool on) override { add("setDrawingsVisible(" + flag(on) + ")"); }
    void setTargetID(std::uint32_t id) override { add("setTargetID(" + std::to_string(id) + ")"); }
    void clearZoomOwner() override { add("clearZoomOwner()"); }
    void updateOverlay() override { add("updateOverlay()"); }
    void resetZoomAndSpotlight() override { add("resetZoomAndSpotlight()"); }
    void toggleConnectCodes() override { add("toggleConnectCodes()"); }
    void setShowDeviceBadge(bool on) override { add("setShowDeviceBadge(" + flag(on) + ")"); }
    void setPreviewEnabled(bool on) override { add("setPreviewEnabled(" + flag(on) + ")"); }
    void togglePreview(bool prompt) override { add("togglePreview(" + flag(prompt) + ")"); }
    void openScreenRecordingSettings() override { add("openScreenRecordingSettings()"); }
    void quitAndReopen() override { add("quitAndReopen()"); }
    void chooseUseCases(const std::set<std::string>& ids) override {
        std::string joined;
        for (const std::string& id : ids) joined += (joined.empty() ? "" : " ") + id;
        add("chooseUseCases(" + joined + ")");
    }
    void toggleTool(const std::string& id) override { add("toggleTool(" + id + ")"); }
    void moveTool(const std::string& id, int offset) override {
        add("moveTool(" + id + ", " + std::to_string(offset) + ")");
    }
    void resetActionKey() override { add("resetActionKey()"); }
    void setShortcutsEnabled(bool on) override { add("setShortcutsEnabled(" + flag(on) + ")"); }
    void setShortcutImageID(const std::string& id) override { add("setShortcutImageID(" + id + ")"); }
    void chooseShortcutImage() override { add("chooseShortcutImage()"); }
    void importImage() override { add("importImage()"); }
    void exportDrawing() override { add("exportDrawing()"); }
    void setSlidesEnabled(bool on) override { add("setSlidesEnabled(" + flag(on) + ")"); }
    void setSlidesBringForward(bool on) override { add("setSlidesBringForward(" + flag(on) + ")"); }
    void requestSlidesAutomation() override { add("requestSlidesAutomation()"); }
    void requestSlidesPermission() override { add("requestSlidesPermission()"); }
    void copyText(const std::string& text) override { add("copyText(" + text + ")"); }
    void checkForUpdates() override { add("checkForUpdates()"); }
    void installUpdate() override { add("installUpdate()"); }
    void dismissUpdate() override { add("dismissUpdate()"); }
    void openWebPage(const std::string& url) override { add("openWebPage(" + url + ")"); }
    void announce(const std::string& text) override { add("announce(" + text + ")"); }
    void openSystemSettings(SystemPage page) override {
        static constexpr const char* names[] = {"network", "bluetooth", "screenRecording", "automation",
                                                "accessibility"};
        add(std::string("openSystemSettings(") + names[static_cast<int>(page)] + ")");
    }

private:
    static std::string flag(bool on) { return on ? "true" : "false"; }
    static std::string number(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    }
    void add(std::string line) { calls.push_back(std::move(line)); }
};

// The hub calls that carrying out one intent makes, in order.
inline std::vector<std::string> callsOf(const Intent& intent) {
    RecordingHubActions hub;
    dispatch(hub, intent);
    return hub.calls;
}

}  // namespace vel::ui::test
