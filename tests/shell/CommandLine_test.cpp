#include "shell/CommandLine.h"

#include "app/ports/GlobalHotKeysPort.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(CommandLineTest, OptionsAndMistakes) {
    struct Case {
        std::vector<std::string> arguments;
        ShellOptions::Action action;
        BrowserGuests guests;
        std::uint16_t port;
        std::optional<CommandLineError> error;
        std::string argument;
    };
    using A = ShellOptions::Action;
    const Case cases[] = {
        {{}, A::run, BrowserGuests::off, 49217, {}, {}},
        {{"--browser-guests"}, A::run, BrowserGuests::on, 49217, {}, {}},
        {{"--port", "5000", "--browser-guests"}, A::run, BrowserGuests::on, 5000, {}, {}},
        {{"--browser-guests", "--port=5001"}, A::run, BrowserGuests::on, 5001, {}, {}},
        {{"--browser-guests", "--help"}, A::showHelp, BrowserGuests::on, 49217, {}, {}},
        {{"--version"}, A::showVersion, BrowserGuests::off, 49217, {}, {}},
        {{"--version", "--help"}, A::showHelp, BrowserGuests::off, 49217, {}, {}},
        // Only the exact spelling switches guests on: a near miss must not
        // silently start the hub with encryption-free joining off or on.
        {{"--browser-guests=yes"},
         A::run,
         BrowserGuests::off,
         0,
         CommandLineError::unknownOption,
         "--browser-guests=yes"},
        {{"--browser-guest"}, A::run, BrowserGuests::off, 0, CommandLineError::unknownOption, "--browser-guest"},
        {{"--browser-guests", "--port"}, A::run, BrowserGuests::off, 0, CommandLineError::missingPort, "--port"},
        {{"--port", "--browser-guests"},
         A::run,
         BrowserGuests::off,
         0,
         CommandLineError::invalidPort,
         "--browser-guests"},
        {{"--action"}, A::run, BrowserGuests::off, 0, CommandLineError::missingAction, "--action"},
        // A name that is not an action never reaches the running copy.
        {{"--action", "toggle"}, A::run, BrowserGuests::off, 0, CommandLineError::unknownAction, "toggle"},
        {{"--action="}, A::run, BrowserGuests::off, 0, CommandLineError::unknownAction, ""},
        {{"--action", "--help"}, A::run, BrowserGuests::off, 0, CommandLineError::unknownAction, "--help"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto parsed = parseCommandLine(c.arguments);
        if (c.error) {
            const auto* problem = std::get_if<CommandLineProblem>(&parsed);
            ASSERT_NE(problem, nullptr);
            EXPECT_EQ(problem->error, *c.error);
            EXPECT_EQ(problem->argument, c.argument);
            continue;
        }
        const auto* options = std::get_if<ShellOptions>(&parsed);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->action, c.action);
        EXPECT_EQ(options->browserGuests, c.guests);
        EXPECT_EQ(options->port, c.port);
    }
}

TEST(CommandLineTest, HelpNamesEveryOption) {
    const std::string text = usageText();
    for (const char* option :
         {"--port N", "--browser-guests", "--version", "--help", "Any browser:", "Pair a device:", "--action ACTION"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

// Every shortcut is also a command, listed in the help beside its keys, and
// each name is taken by exactly its own shortcut.
TEST(CommandLineTest, EachShortcutsActionIsACommandListedInTheHelp) {
    const std::string text = usageText();
    std::set<std::string_view> names;
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
        SCOPED_TRACE(row.symbol);
        ASSERT_FALSE(row.action.empty());
        EXPECT_TRUE(names.insert(row.action).second) << "two shortcuts share a command";
        const std::size_t at = text.find("  " + std::string(row.action) + " ");
        ASSERT_NE(at, std::string::npos);
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(row.symbol), std::string::npos) << line;
        const std::string name(row.action);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--action", name}, std::vector<std::string>{"--action=" + name}}) {
            const auto parsed = parseCommandLine(arguments);
            const auto* options = std::get_if<ShellOptions>(&parsed);
            ASSERT_NE(options, nullptr);
            EXPECT_EQ(options->shortcutAction, name);
            EXPECT_EQ(options->action, ShellOptions::Action::run);
        }
    }
    EXPECT_EQ(names.size(), 12u);
    EXPECT_FALSE(shortcutForAction(""));
}

TEST(CommandLineTest, ASecondCopyNamesEveryOptionItDidNotHandOver) {
    struct Case {
        std::vector<std::string> arguments;
        bool delivered;
        std::string text;
    };
    const std::string asked = "Vellora is already running; it was asked to show itself.";
    const Case cases[] = {
        {{}, true, asked},
        {{"--browser-guests"},
         true,
         asked + "\nNot handed over to the running copy: --browser-guests. Quit Vellora and start it again to use "
                 "them."},
        {{"--port=5001", "--browser-guests"},
         true,
         asked + "\nNot handed over to the running copy: --port 5001, --browser-guests. Quit Vellora and start it "
                 "again to use them."},
        {{"--browser-guests"}, false, "Vellora is already running, but it doesn't answer. Quit it and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseCommandLine(c.arguments);
        const auto* options = std::get_if<ShellOptions>(&parsed);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(handOverText(*options, c.delivered), c.text);
    }
}

}  // namespace
}  // namespace vel
