#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "connections/http/HTTPServer.h"

namespace vel {

enum class CommandLineError { unknownOption, missingPort, invalidPort };

// The one sentence shown for a command-line mistake.
std::string userText(CommandLineError error, std::string_view argument);

// Whether browsers may join without encryption from the start.
enum class BrowserGuests { off, on };

struct ShellOptions {
    enum class Action { run, showHelp };
    Action action = Action::run;
    BrowserGuests browserGuests = BrowserGuests::off;
    // Tests run the program on a port of their own.
    std::uint16_t port = HTTPServer::productPort;
};

struct CommandLineProblem {
    CommandLineError error;
    std::string argument;
};

// The arguments after the program name.
std::variant<ShellOptions, CommandLineProblem> parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usageText();

}  // namespace vel
