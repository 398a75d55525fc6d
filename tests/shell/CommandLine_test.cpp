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
    for (const char* option : {"--port N", "--browser-guests", "--help", "Any browser:", "Pair a device:"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace vel
