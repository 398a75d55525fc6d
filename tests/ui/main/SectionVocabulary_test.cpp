// Every symbol and colour the Connect, Tools and Presenting cards and the
// codes card name, in every state they can be in, must be one the kit draws:
// an unknown name would quietly draw the fallback ring or the label colour.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/TempDir.h"
#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/Theme.h"
#include "ui/main/CodesCard.h"
#include "ui/main/ConnectSection.h"
#include "ui/main/PresentingSection.h"
#include "ui/main/ToolsSection.h"

namespace vel::ui {
namespace {

struct Names {
    std::set<std::string> symbols;
    std::set<std::string> colours;

    void symbol(std::string_view name) {
        if (!name.empty()) symbols.emplace(name);
    }
    void colour(std::string_view name) { colours.emplace(name); }
    void card(const SectionCard& card) {
        symbol(card.symbol);
        colour(card.colour);
    }
    void button(const std::optional<Button>& button) {
        if (button) symbol(button->symbol);
    }
    void label(const std::optional<Label>& label) {
        if (!label) return;
        symbol(label->symbol);
        colour(label->colour);
    }
    void link(const LinkBlock& block) {
        button(block.refresh);
        symbol(block.copy.symbol);
        button(block.showLink);
        label(block.firewallWarning);
        button(block.openNetworkSettings);
    }
    void anyBrowser(const AnyBrowserBlock& block) {
        if (block.copy) symbol(block.copy->symbol);
    }
};

HubSnapshot busyHub() {
    HubSnapshot hub;
    hub.pairingURL = "https://controller.vellora.example/#x";
    hub.pairingHost = "10.0.0.5";
    hub.networkKinds = {{"10.0.0.5", InterfaceKind::ethernet}};
    hub.firewall = FirewallFindings{FirewallFindings::Firewall::ufw, false, true};
    hub.plainGuestsEnabled = true;
    hub.plainURL = "http://10.0.0.5:49217/plain/?t=ab";
    hub.usbStatus = UsbStatus::waiting;
    hub.usbBridgeRunning = true;
    hub.bluetoothEnabled = true;
    hub.bluetoothAuthorization = BluetoothAuthorization::denied;
    hub.liveView = LiveViewStatus{.phase = LiveViewStatus::Phase::stopped, .error = ScreenPreviewError::stopped};
    hub.slidesEnabled = true;
    hub.slidesAutomationNeeded = "Impress";
    return hub;
}

Names everythingTheSectionsShow() {
    Names names;
    for (const bool explained : {false, true}) {
        for (const bool copied : {false, true}) {
            HubSnapshot hub = busyHub();
            hub.localNetworkExplained = explained;
            hub.discoveryFailed = true;
            hub.usbConnected = copied;
            for (const char* tab : {"device", "browser", "computer"}) {
                for (const char* method : {"wifi", "usb", "bluetooth"}) {
                    ConnectState state;
                    state.connectTab = tab;
                    state.deviceMethod = method;
                    state.showTroubleshooting = true;
                    state.copiedLink = state.copiedPlainLink = copied;
                    const ConnectSection section = makeConnectSection(hub, state);
                    names.card(section.card);
                    if (section.wifi) {
                        if (section.wifi->notice) {
                            names.colour(section.wifi->notice->fill);
                            names.button(section.wifi->notice->button);
                        }
                        names.link(section.wifi->link);
                    }
                    if (section.usb) {
                        names.button(section.usb->connect);
                        names.button(section.usb->turnOff);
                        names.label(section.usb->status);
                    }
                    if (section.bluetooth) names.button(section.bluetooth->openSettings);
                    if (section.browser) {
                        names.link(section.browser->link);
                        names.anyBrowser(section.browser->anyBrowser);
                    }
                    if (section.thisComputer) names.button(section.thisComputer->drawWithMouse);
                    if (section.troubleshooting) names.button(section.troubleshooting->toggle);
                }
            }
            HubSnapshot offline = hub;
            offline.pairingURL.clear();
            names.link(makeLinkBlock(offline, ConnectState{}, ""));
        }
    }

    for (const bool needed : {false, true}) {
        for (const SlidesPort::Phase phase :
             {SlidesPort::Phase::off, SlidesPort::Phase::waiting, SlidesPort::Phase::live}) {
            HubSnapshot hub = busyHub();
            hub.screenRecordingNeeded = needed;
            hub.previewEnabled = phase == SlidesPort::Phase::live;
            hub.slidesPhase = phase;
            hub.slidesWillSwitch = needed;
            const PresentingSection section = makePresentingSection(hub);
            names.card(section.card);
            if (section.help) {
                names.button(section.help->openSettings);
                names.button(section.help->quitAndReopen);
            }
            names.label(section.status);
            if (section.slides.banner) {
                names.symbol(section.slides.banner->style.symbol);
                names.colour(section.slides.banner->style.fill);
                names.colour(section.slides.banner->style.ink);
                names.label(section.slides.banner->warning);
            }
            if (section.slides.permission) names.button(section.slides.permission->button);
            names.button(section.slides.permissions);
        }
    }

    for (const bool on : {false, true}) {
        HubSnapshot hub = busyHub();
        hub.plainGuestsEnabled = on;
        hub.toolbar = on ? std::vector<std::string>{"pen"} : std::vector<std::string>{"pen", "highlighter", "arrow"};
        const CodesCard card = makeCodesCard(hub);
        names.button(card.close);
        for (const CodeColumn* column : {&card.encrypted, &card.anyBrowser}) {
            names.symbol(column->symbol);
            if (column->placeholder) names.button(column->placeholder->button);
        }
        const ToolsSection tools = makeToolsSection(hub);
        names.card(tools.card);
        names.button(tools.changeOrder);
        for (const ProfileChip& chip : tools.profiles) {
            names.symbol(chip.symbol);
            names.colour(chip.fill);
            names.colour(chip.ink);
            names.colour(chip.outline);
        }
        for (const ToolChip& chip : tools.tools) {
            names.symbol(chip.symbol);
            names.symbol(chip.stateSymbol);
            names.colour(chip.stateColour);
            names.colour(chip.fill);
            names.colour(chip.ink);
            names.colour(chip.outline);
        }
    }
    return names;
}

TEST(SectionVocabularyTest, EverySymbolIsInTheKitsTable) {
    const Names names = everythingTheSectionsShow();
    EXPECT_GT(names.symbols.size(), 30u);
    for (const std::string& name : names.symbols) EXPECT_TRUE(kit::symbols::codepoint(name).has_value()) << name;
}

TEST(SectionVocabularyTest, EveryColourIsATokenOfTheShippedSheetOrTheFixedControlColour) {
    const auto sheet = kit::scanTokenSheet(vel::test::readFile(vel::test::sourceDir() / "resources" / "tokens.css"));
    ASSERT_FALSE(sheet.empty());
    for (const std::string& name : everythingTheSectionsShow().colours)
        EXPECT_TRUE(sheet.contains("color-" + name) || name == "control") << name;
}

}  // namespace
}  // namespace vel::ui
