#include "shell/CommandLine.h"

#include <algorithm>
#include <charconv>

#include "app/ports/GlobalHotKeysPort.h"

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
        case CommandLineError::missingAction:
            return "Give an action after --action, for example --action toggle-drawings.";
        case CommandLineError::unknownAction:
            return "Vellora doesn't know the action \"" + std::string(argument) +
                   "\". Run Vellora --help to see the actions.";
    }
    return {};
}

std::variant<ShellOptions, CommandLineProblem> parseCommandLine(const std::vector<std::string>& arguments) {
    ShellOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.action = ShellOptions::Action::showHelp;
        } else if (argument == "--version") {
            if (options.action == ShellOptions::Action::run) options.action = ShellOptions::Action::showVersion;
        } else if (argument == "--browser-guests") {
            options.browserGuests = BrowserGuests::on;
            options.runOptions.push_back(argument);
        } else if (argument == "--action" || argument.starts_with("--action=")) {
            std::string value;
            if (argument == "--action") {
                if (i + 1 >= arguments.size()) return CommandLineProblem{CommandLineError::missingAction, argument};
                value = arguments[++i];
            } else {
                value = argument.substr(9);
            }
            if (!shortcutForAction(value)) return CommandLineProblem{CommandLineError::unknownAction, value};
            options.shortcutAction = value;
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
            options.runOptions.push_back("--port " + value);
        } else {
            return CommandLineProblem{CommandLineError::unknownOption, argument};
        }
    }
    return options;
}

std::string usageText() {
    std::string text =
        "Usage: Vellora [--port N] [--browser-guests]\n"
        "       Vellora --action ACTION\n"
        "\n"
        "Turns this computer's screen into a shared drawing surface: phones and browsers\n"
        "on the same network join, wait for your approval and draw.\n"
        "\n"
        "Options:\n"
        "  --port N           listen for devices on TCP port N instead of 49217 (for testing)\n"
        "  --browser-guests   let any browser draw without encryption, from the link\n"
        "                     printed as \"Any browser:\" (anyone who has it may ask to join)\n"
        "  --action ACTION    have the running copy do what a shortcut does, and end\n"
        "                     (for a desktop that binds keys to commands)\n"
        "  --version          show the version\n"
        "  --help             show this text\n"
        "\n"
        "Actions, each the same as its shortcut:\n";
    for (const HotKeyRow& row : hotKeyRows(HotKeySet::shortcuts)) {
        std::string name(row.action);
        name.resize(std::max<std::size_t>(name.size() + 2, 24), ' ');
        text += "  " + name + std::string(row.symbol) + "  " + std::string(row.title) + "\n";
    }
    text +=
        "\n"
        "The pairing links are printed as \"Pair a device:\" lines, again whenever they\n"
        "change.\n"
        "\n"
        "Only one copy runs per user: starting another asks the running one to show\n"
        "itself (it prints its links again) and ends; the options given to it are not\n"
        "handed over. With --action it asks for that action instead, and never starts\n"
        "a copy of its own.\n"
        "\n"
        "Vellora stops cleanly on SIGINT or SIGTERM.\n";
    return text;
}

std::string actionHandOverText(ActionHandOver outcome, std::string_view action) {
    const std::string named(action);
    switch (outcome) {
        case ActionHandOver::done:
            return {};
        case ActionHandOver::notRunning:
            return "Vellora isn't running; start it first, then --action " + named + " works.";
        case ActionHandOver::noRuntimeFolder:
            return "Vellora can't reach a running copy: XDG_RUNTIME_DIR doesn't name a private folder.";
        case ActionHandOver::noAnswer:
            return "Vellora is already running, but it didn't take the action " + named + ". Quit it and try again.";
        case ActionHandOver::shortcutsOff:
            return "Vellora's shortcuts are off, so --action " + named +
                   " did nothing. Turn on \"Use shortcuts in any app\" in Vellora to use them.";
        case ActionHandOver::unknownAction:
            return "The running copy of Vellora doesn't know the action \"" + named + "\". Quit it and try again.";
    }
    return {};
}

std::string versionText() {
    return "Vellora " VELLORA_VERSION;
}

std::string handOverText(const ShellOptions& options, bool delivered) {
    if (!delivered) return "Vellora is already running, but it doesn't answer. Quit it and try again.";
    std::string text = "Vellora is already running; it was asked to show itself.";
    if (options.runOptions.empty()) return text;
    text += "\nNot handed over to the running copy: ";
    for (std::size_t i = 0; i < options.runOptions.size(); ++i) {
        if (i > 0) text += ", ";
        text += options.runOptions[i];
    }
    text += ". Quit Vellora and start it again to use them.";
    return text;
}

}  // namespace vel
