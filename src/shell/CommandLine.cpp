#include "shell/CommandLine.h"

#include <charconv>

namespace vel {

namespace {

// Decimal digits only, 1...65535: no sign, no spaces, no leading "+", no
// trailing text.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string userText(CommandLineError error, std::string_view argument) {
    switch (error) {
        case CommandLineError::unknownOption:
            return "Vellora doesn't know the option \"" + std::string(argument) +
                   "\". Run Vellora --help to see the options.";
        case CommandLineError::missingPort:
            return "Give a port number after --port, for example --port 49217.";
        case CommandLineError::invalidPort:
            return "\"" + std::string(argument) + "\" isn't a port number. Use a number from 1 to 65535.";
    }
    return {};
}

std::variant<ShellOptions, CommandLineProblem> parseCommandLine(const std::vector<std::string>& arguments) {
    ShellOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.action = ShellOptions::Action::showHelp;
        } else if (argument == "--browser-guests") {
            options.browserGuests = BrowserGuests::on;
        } else if (argument == "--port" || argument.starts_with("--port=")) {
            std::string value;
            if (argument == "--port") {
                if (i + 1 >= arguments.size()) return CommandLineProblem{CommandLineError::missingPort, argument};
                value = arguments[++i];
            } else {
                value = argument.substr(7);
            }
            auto port = parsePort(value);
            if (!port) return CommandLineProblem{CommandLineError::invalidPort, value};
            options.port = *port;
        } else {
            return CommandLineProblem{CommandLineError::unknownOption, argument};
        }
    }
    return options;
}

std::string usageText() {
    return "Usage: Vellora [--port N] [--browser-guests]\n"
           "\n"
           "Turns this computer's screen into a shared drawing surface: phones and browsers\n"
           "on the same network join, wait for your approval and draw.\n"
           "\n"
           "Options:\n"
           "  --port N           listen for devices on TCP port N instead of 49217 (for testing)\n"
           "  --browser-guests   let any browser draw without encryption, from the link\n"
           "                     printed as \"Any browser:\" (anyone who has it may ask to join)\n"
           "  --help             show this text\n"
           "\n"
           "The pairing links are printed as \"Pair a device:\" lines, again whenever they\n"
           "change.\n"
           "\n"
           "Vellora stops cleanly on SIGINT or SIGTERM.\n";
}

}  // namespace vel
