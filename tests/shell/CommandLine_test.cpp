#include "shell/CommandLine.h"

#include <string>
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
    for (const char* option : {"--port N", "--browser-guests", "--version", "--help", "Any browser:", "Pair a device:"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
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
