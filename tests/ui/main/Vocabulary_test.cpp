// The view models name symbols and colours; the kit draws them. A name the
// kit does not know would quietly draw its fallback, so every name the
// window's sections hand out is checked against the kit's tables here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TestPeople.h"
#include "support/TempDir.h"
#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/Theme.h"
#include "ui/main/ConnectedDevices.h"
#include "ui/main/Footer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/StatusStrip.h"

namespace vel::ui {
namespace {

struct Names {
    std::set<std::string> symbols;
    std::set<std::string> colours;
};

Names everythingTheSectionsShow() {
    Names names;
    const auto symbol = [&](std::string_view name) { names.symbols.emplace(name); };
    const auto colour = [&](std::string_view name) { names.colours.emplace(name); };

    for (const HeaderButton& button : makeHeader(HubSnapshot{}, {}).buttons) symbol(button.symbol);
    symbol(server_failure::symbol);

    HubSnapshot hub;
    hub.board = "white";
    hub.zoomScale = 3;
    for (const SlidesPort::Phase phase :
         {SlidesPort::Phase::off, SlidesPort::Phase::waiting, SlidesPort::Phase::live}) {
        const SlidesStyle style = slidesStyle(phase);
        symbol(style.symbol);
        colour(style.fill);
        colour(style.ink);
    }
    const StatusStrip strip = makeStatusStrip(hub, {});
    symbol(strip.ready.symbol);
    colour(strip.ready.fill);
    colour(strip.ready.ink);
    symbol(strip.whiteboard->symbol);
    symbol(strip.zoom->symbol);

    symbol(connected_devices::card.symbol);
    colour(connected_devices::card.colour);
    symbol(connected_devices::emptySymbol);
    colour(connected_devices::symbolColour);
    for (const ChannelLink& link : channelLinks) symbol(channelSymbol(link.channel));

    for (const bool connected : {false, true}) {
        HubSnapshot footerHub;
        if (connected) footerHub.connectedPeople = {test::phone("p1")};
        const Footer footer = makeFooter(footerHub, {});
        symbol(footer.statusSymbol);
        colour(footer.statusColour);
    }
    return names;
}

TEST(VocabularyTest, EverySymbolTheSectionsNameIsInTheKitsTable) {
    for (const std::string& name : everythingTheSectionsShow().symbols)
        EXPECT_TRUE(kit::symbols::codepoint(name).has_value()) << name;
}

TEST(VocabularyTest, EveryColourTheSectionsNameIsATokenOfTheShippedSheet) {
    const auto sheet = kit::scanTokenSheet(vel::test::readFile(vel::test::sourceDir() / "resources" / "tokens.css"));
    ASSERT_FALSE(sheet.empty());
    for (const std::string& name : everythingTheSectionsShow().colours)
        EXPECT_TRUE(sheet.contains("color-" + name)) << name;
}

}  // namespace
}  // namespace vel::ui
