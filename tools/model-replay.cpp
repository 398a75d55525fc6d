// model-replay: applies a scripted list of steps to a fresh drawing model and
// prints the resulting state, so the model can be checked from outside as a
// black box.
//
//   model-replay FILE        (FILE "-" reads standard input)
//
// FILE holds a JSON array of steps, each an object of exactly one form:
//   {"at": T}                          wall clock = T from here on
//   {"client": "ID", "apply": COMMAND} apply one InkCommand as client ID
//   {"expire": true}                   expire at the current wall time
//   {"project": true}                  append the current project to "projects"
//   {"restore": PROJECT}               restore a SavedProject
//   {"showImage": "ID"}                place a library image
// A COMMAND or PROJECT that does not decode is recorded by its step index in
// "decodeErrors" and skipped. Keys outside these forms are ignored, as the
// records ignore them. Anything else (no JSON, not an array, a step that is
// not an object or matches no form or more than one) is a broken script: one
// line on standard error, exit status 2, nothing on standard output.
//
// Output: {"revision":R,"state":S,"projects":[...],"decodeErrors":[...]}, S being
// the model's keys of the state document at the current wall time.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Json.h"
#include "drawing/DrawingModel.h"
#include "drawing/DrawingRecords.h"

namespace {

constexpr int kBadInput = 2;

class ScriptError {
public:
    explicit ScriptError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

std::optional<std::string> readAll(const std::string& path) {
    if (path == "-") {
        std::ostringstream buffer;
        buffer << std::cin.rdbuf();
        if (std::cin.bad()) return std::nullopt;
        return buffer.str();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return buffer.str();
}

const vel::Json* member(const vel::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

struct Replay {
    vel::ManualClock clock{1700000000.0};
    vel::DrawingModel model{clock};
    std::vector<std::string> projects;
    std::vector<std::size_t> decodeErrors;

    void step(const vel::Json& step, std::size_t index) {
        const std::string where = "step " + std::to_string(index);
        if (!step.is_object()) throw ScriptError(where + " is not a JSON object");
        const vel::Json* at = member(step, "at");
        const vel::Json* client = member(step, "client");
        const vel::Json* apply = member(step, "apply");
        const vel::Json* expire = member(step, "expire");
        const vel::Json* project = member(step, "project");
        const vel::Json* restore = member(step, "restore");
        const vel::Json* showImage = member(step, "showImage");
        const int forms = (at != nullptr) + (client != nullptr || apply != nullptr) + (expire != nullptr) +
                          (project != nullptr) + (restore != nullptr) + (showImage != nullptr);
        if (forms != 1)
            throw ScriptError(where +
                              " must be exactly one of at, client/apply, expire, project, "
                              "restore or showImage");

        if (at) {
            if (!vel::json::isFiniteNumber(*at)) throw ScriptError(where + ": \"at\" must be a finite number");
            clock.setNow(at->get<double>());
        } else if (client || apply) {
            if (!client || !client->is_string() || !apply)
                throw ScriptError(where + ": \"client\" must be a string and \"apply\" a command");
            auto command = vel::readInkCommand(*apply);
            if (!command)
                decodeErrors.push_back(index);
            else
                model.apply(*command, client->get<std::string>());
        } else if (expire) {
            if (*expire != true) throw ScriptError(where + ": \"expire\" must be true");
            model.expire(clock.now());
        } else if (project) {
            if (*project != true) throw ScriptError(where + ": \"project\" must be true");
            projects.push_back(vel::json::dump(vel::toJson(model.project())));
        } else if (restore) {
            auto saved = vel::readSavedProject(*restore);
            if (!saved)
                decodeErrors.push_back(index);
            else
                model.restore(*saved);
        } else {
            if (!showImage->is_string()) throw ScriptError(where + ": \"showImage\" must be a string");
            model.showImage(showImage->get<std::string>());
        }
    }

    std::string output() const {
        std::string out = "{\"revision\":" + std::to_string(model.revision()) + ",\"state\":";
        out.push_back('{');
        model.objectMembers().appendTo(out);
        out.push_back('}');
        out += ",\"projects\":[";
        for (std::size_t i = 0; i < projects.size(); ++i) {
            if (i) out.push_back(',');
            out += projects[i];
        }
        out += "],\"decodeErrors\":[";
        for (std::size_t i = 0; i < decodeErrors.size(); ++i) {
            if (i) out.push_back(',');
            out += std::to_string(decodeErrors[i]);
        }
        out += "]}\n";
        return out;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: model-replay FILE (\"-\" reads standard input)\n");
        return kBadInput;
    }
    const std::string path = argv[1];
    auto text = readAll(path);
    if (!text) {
        std::fprintf(stderr, "model-replay: cannot read %s\n", path == "-" ? "standard input" : path.c_str());
        return kBadInput;
    }
    auto script = vel::json::parse(*text);
    if (!script || !script->is_array()) {
        std::fprintf(stderr, "model-replay: the input is not a JSON array of steps\n");
        return kBadInput;
    }
    Replay replay;
    try {
        for (std::size_t i = 0; i < script->size(); ++i) replay.step((*script)[i], i);
    } catch (const ScriptError& error) {
        std::fprintf(stderr, "model-replay: %s\n", error.message().c_str());
        return kBadInput;
    }
    const std::string out = replay.output();
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "model-replay: cannot write the result\n");
        return 1;
    }
    return 0;
}
