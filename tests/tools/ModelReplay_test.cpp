// Black-box checks of build/bin/model-replay, run as a real child process.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Json.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace vel::test {
namespace {

std::filesystem::path tool() {
    return binaryDir() / "bin" / "model-replay";
}

// Runs the tool with `args`, feeding `input` on standard input.
Finished run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {tool().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const Finished result = runToEnd(argv, {.input = input});
    if (result.status < 0) ADD_FAILURE() << argv[0] << " did not start or did not end";
    return result;
}

Finished replay(const std::string& script) {
    TempDir dir;
    writeFile(dir / "script.json", script);
    return run({(dir / "script.json").string()});
}

Json parsedOutput(const Finished& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto parsed = json::parse(r.out);
    if (!parsed || !parsed->is_object()) {
        ADD_FAILURE() << "not a JSON object: " << r.out.substr(0, 300);
        return Json::object();
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"decodeErrors", "projects", "revision", "state"}));
    return *parsed;
}

const char* const kBeginS =
    R"({"client": "a", "apply": {"id": 1, "kind": "begin", "stroke": {"id": "s", "tool": "pen", "color": "#ff0000",
        "width": 3, "points": [{"x": 0.1, "y": 0.2}, {"x": 0.3, "y": 0.4, "pressure": 0.5}]}}})";
const char* const kEndS = R"({"client": "a", "apply": {"id": 2, "kind": "end", "strokeID": "s"}})";

TEST(ModelReplay, AppliesCommandsAndPrintsTheState) {
    const Json o = parsedOutput(replay(std::string("[") + kBeginS + "," + kEndS + "]"));
    EXPECT_EQ(o["revision"], 2);
    EXPECT_EQ(o["decodeErrors"], Json::array());
    EXPECT_EQ(o["projects"], Json::array());
    const Json& state = o["state"];
    EXPECT_EQ(state.size(), 13u);
    EXPECT_EQ(state["revision"], 2);
    EXPECT_EQ(state["serverTime"], 1700000000.0);
    ASSERT_EQ(state["strokes"].size(), 1u);
    EXPECT_EQ(state["strokes"][0]["points"][0], (Json{{"x", 0.1}, {"y", 0.2}, {"pressure", 1.0}}));
    EXPECT_EQ(state["strokes"][0]["points"][1]["pressure"], 0.5);
    EXPECT_TRUE(state["timer"].is_null());
}

TEST(ModelReplay, ReadsStandardInputForDash) {
    const Json o = parsedOutput(run({"-"}, std::string("[") + kBeginS + "]"));
    EXPECT_EQ(o["state"]["drafts"], (Json{"s"}));
    EXPECT_EQ(o["revision"], 1);
}

TEST(ModelReplay, RecordsStepsThatDoNotDecodeAndSkipsThem) {
    const std::string script = std::string("[") + kBeginS + "," +
                               R"({"client": "a", "apply": {"id": 3.5, "kind": "end", "strokeID": "s"}},
           {"client": "a", "apply": {"id": 4, "kind": "timer", "enabled": 1, "value": 30}},
           {"client": "a", "apply": {"id": 5, "kind": "timer", "value": 1e999}},
           {"client": "a", "apply": {"kind": "clear"}},
           {"restore": {"version": 1, "strokes": []}},
           {"client": "a", "apply": {"id": 6, "kind": "undo", "unknownKey": [1, 2]}},
           {"client": "a", "apply": {"id": 7, "kind": "noSuchKind"}}])";
    const Json o = parsedOutput(replay(script));
    EXPECT_EQ(o["decodeErrors"], (Json{1, 2, 3, 4, 5}));
    EXPECT_EQ(o["revision"], 2) << "begin and undo applied; an unknown kind is rejected silently";
    EXPECT_TRUE(o["state"]["timer"].is_null());
}

TEST(ModelReplay, ClockStepsDriveExpiryAndCountdowns) {
    const std::string script = std::string("[") +
                               R"({"client": "local", "apply": {"id": 1, "kind": "timeout", "name": "pen",
                                   "enabled": true, "value": 3}},)" +
                               kBeginS + "," + kEndS + "," +
                               R"({"client": "a", "apply": {"id": 3, "kind": "timer", "value": 90}},
           {"at": 1700000002.5}, {"expire": true}, {"project": true},
           {"at": 1700000003}, {"expire": true}])";
    const Json o = parsedOutput(replay(script));
    // timeout, begin, end, timer, the 0.5 s warning, the removal.
    EXPECT_EQ(o["revision"], 6);
    EXPECT_EQ(o["state"]["strokes"], Json::array());
    EXPECT_EQ(o["state"]["timer"]["endsAt"], 1700000090.0);
    EXPECT_EQ(o["state"]["serverTime"], 1700000003.0);
    EXPECT_EQ(o["state"]["fadeTools"], (Json{"pen"}));
    ASSERT_EQ(o["projects"].size(), 1u);
    ASSERT_EQ(o["projects"][0]["strokes"].size(), 1u);
    EXPECT_FALSE(o["projects"][0]["strokes"][0].contains("expiresAt"));
}

TEST(ModelReplay, RestoresProjectsAndPlacesImages) {
    const std::string script = std::string("[") + kBeginS + "," + kEndS + "," +
                               R"({"showImage": "picture"}, {"project": true},
           {"client": "b", "apply": {"id": 9, "kind": "clear"}},
           {"restore": {"version": 1, "board": "dark", "strokes": [
               {"id": "r", "tool": "step", "color": "#00ff00", "width": 2, "text": "7",
                "points": [{"x": 0.1, "y": 0.1}, {"x": 0.9, "y": 0.8}]}],
             "image": {"id": "picture", "x": 0.25, "y": 0.75, "zoom": 9, "rotation": 270},
             "spotlight": {"enabled": true, "x": 0.4, "y": 0.6, "radius": 0.9}}}])";
    const Json o = parsedOutput(replay(script));
    ASSERT_EQ(o["projects"].size(), 1u);
    EXPECT_EQ(o["projects"][0]["image"]["id"], "picture");
    const Json& state = o["state"];
    EXPECT_EQ(state["board"], "dark");
    ASSERT_EQ(state["strokes"].size(), 1u);
    EXPECT_EQ(state["strokes"][0]["points"], (Json{{{"x", 0.9}, {"y", 0.8}, {"pressure", 1.0}}}));
    EXPECT_EQ(state["image"], (Json{{"id", "picture"}, {"x", 0.25}, {"y", 0.75}, {"zoom", 4.0}, {"rotation", -90.0}}));
    EXPECT_EQ(state["spotlight"]["radius"], 0.5);
    EXPECT_EQ(state["spotlight"]["enabled"], true);
}

TEST(ModelReplay, RefusesBrokenScripts) {
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"not JSON", "[{"},
        {"empty input", ""},
        {"an object", R"({"at": 1})"},
        {"a step that is not an object", R"([{"at": 1}, 5])"},
        {"an unknown step", R"([{"undo": true}])"},
        {"an empty step", R"([{}])"},
        {"two forms in one step", R"([{"at": 1, "expire": true}])"},
        {"a null-only step", R"([{"at": null}])"},
        {"a clock that is text", R"([{"at": "soon"}])"},
        {"a clock that overflows", R"([{"at": 1e999}])"},
        {"expire false", R"([{"expire": false}])"},
        {"project as a number", R"([{"project": 1}])"},
        {"a client that is a number", R"([{"client": 5, "apply": {"id": 1, "kind": "undo"}}])"},
        {"apply without client", R"([{"apply": {"id": 1, "kind": "undo"}}])"},
        {"client without apply", R"([{"client": "a"}])"},
        {"an image id that is a number", R"([{"showImage": 3}])"},
    };
    for (const auto& c : cases) {
        const Finished r = replay(c.script);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("model-replay", 0), 0u) << c.what << ": " << r.err;
    }
}

TEST(ModelReplay, RefusesBadArguments) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"/nonexistent/script.json"}}) {
        const Finished r = run(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(ModelReplay, AnEmptyScriptPrintsTheInitialState) {
    const Json o = parsedOutput(replay("[]"));
    EXPECT_EQ(o["revision"], 0);
    EXPECT_EQ(o["state"]["zoom"], (Json{{"scale", 1.0}, {"x", 0.5}, {"y", 0.5}}));
    EXPECT_EQ(o["state"]["spotlight"]["shape"], "circle");
    EXPECT_EQ(o["state"]["timeoutSeconds"], 5.0);
}

}  // namespace
}  // namespace vel::test
