#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "connections/http/HTTPServer.h"

namespace vel {

enum class CommandLineError { unknownOption, missingPort, invalidPort, missingAction, unknownAction };

// The one sentence shown for a command-line mistake.
std::string userText(CommandLineError error, std::string_view argument);

// Whether browsers may join without encryption from the start.
enum class BrowserGuests { off, on };

struct ShellOptions {
    enum class Action { run, showHelp, showVersion };
    Action action = Action::run;
    BrowserGuests browserGuests = BrowserGuests::off;
    // Tests run the program on a port of their own.
    std::uint16_t port = HTTPServer::productPort;
    // The options that shape how this copy runs, as they were written
    // ("--port 5000"). A copy that hands over to one already running cannot
    // apply them there and says so.
    std::vector<std::string> runOptions;
    // `--action NAME`: a shortcut's action for the running copy to do; this
    // copy never runs on its own then.
    std::string shortcutAction;
};

struct CommandLineProblem {
    CommandLineError error;
    std::string argument;
};

// The arguments after the program name.
std::variant<ShellOptions, CommandLineProblem> parseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usageText();

// What a copy asked for a shortcut's action says, when it says anything: a
// done action ends quietly.
enum class ActionHandOver { done, notRunning, noRuntimeFolder, noAnswer, shortcutsOff, unknownAction };
std::string actionHandOverText(ActionHandOver outcome, std::string_view action);

// The line --version prints, without its line end.
std::string versionText();

// What a copy that found another one running tells its user. `delivered`:
// whether the running copy got the request to come forward. The options of
// `options` that were not handed over are named; a copy started without any
// gets one line.
std::string handOverText(const ShellOptions& options, bool delivered);

}  // namespace vel
