#include "platform/linux/settings/JsonFileSettings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "app/Toolbar.h"
#include "base/Clock.h"
#include "base/PollLoop.h"
#include "base/SerialQueue.h"
#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME (and HOME) at a temporary folder for one test, so
// the default location is exercised without touching the real one.
class JsonFileSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saveEnv("XDG_CONFIG_HOME", savedConfig_);
        saveEnv("HOME", savedHome_);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
    }
    void TearDown() override {
        restoreEnv("XDG_CONFIG_HOME", savedConfig_);
        restoreEnv("HOME", savedHome_);
    }

    // Saves run at once where they are handed over, so a test sees exactly
    // when and how often the store writes.
    class CountingQueue final : public SerialQueue {
    public:
        void async(std::function<void()> task) override {
            ++tasks;
            task();
        }
        int tasks = 0;
    };

    std::unique_ptr<JsonFileSettings> open(std::shared_ptr<SerialQueue> writer = nullptr) {
        return std::make_unique<JsonFileSettings>(JsonFileSettings::defaultPath(), loop_,
                                                  writer ? writer : std::make_shared<InlineSerialQueue>());
    }
    // Lets the store's save delay pass and runs what falls due.
    void passSaveDelay() {
        clock_.advance(JsonFileSettings::saveDelay);
        while (loop_.runOnce(0)) {
        }
    }

    fs::path file() const { return dir_ / "config" / "vellora" / "settings.json"; }
    fs::path folder() const { return file().parent_path(); }

    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    // The names in a folder, for telling that nothing was left beside a file.
    static std::set<std::string> namesIn(const fs::path& where) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.insert(entry.path().filename().string());
        return names;
    }

    test::TempDir dir_;
    ManualClock clock_;
    PollLoop loop_{clock_};

private:
    static void saveEnv(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restoreEnv(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> savedConfig_;
    std::optional<std::string> savedHome_;
};

TEST_F(JsonFileSettingsTest, DefaultPathFollowsXdgConfigHome) {
    EXPECT_EQ(JsonFileSettings::defaultPath(), file());
    // A relative or empty value is not a valid base, so ~/.config is used.
    for (const char* ignored : {"relative/config", ""}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(JsonFileSettings::defaultPath(), dir_ / "home" / ".config" / "vellora" / "settings.json");
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(JsonFileSettings::defaultPath(), dir_ / "home" / ".config" / "vellora" / "settings.json");
}

TEST_F(JsonFileSettingsTest, EveryKindSurvivesARelaunch) {
    const std::vector<std::pair<std::string, Json>> values{
        {"showConnectedDevicesOnScreen", Json(true)},
        {"globalShortcutsDisabled", Json(false)},
        {"drawingTimeoutSeconds", Json(12.5)},
        {"wholeSeconds", Json(2.0)},
        {"count", Json(42)},
        {"negative", Json(-7)},
        {"actionKey", Json("0123456789abcdef")},
        {"unicode", Json("café → ✓")},
        {"toolbarItems", Json::parse(R"(["pen","laser"])")},
        {"drawingFadeSeconds", Json::parse(R"({"pen":5,"laser":1.5})")},
        {"nested", Json::parse(R"({"a":[true,null,{"b":"c"}]})")},
    };
    {
        auto store = open();
        EXPECT_EQ(store->fileState(), SettingsFileState::absent);
        EXPECT_EQ(store->path(), file());
        for (const auto& [key, value] : values) ASSERT_EQ(store->setValue(key, value), std::nullopt) << key;
    }
    auto relaunched = open();
    EXPECT_EQ(relaunched->fileState(), SettingsFileState::loaded);
    for (const auto& [key, value] : values) {
        auto back = relaunched->value(key);
        ASSERT_TRUE(back) << key;
        EXPECT_EQ(*back, value) << key;
        // 2.0 must stay a float and 42 an integer: readers tell them apart.
        EXPECT_EQ(back->is_number_float(), value.is_number_float()) << key;
        EXPECT_EQ(back->is_number_integer(), value.is_number_integer()) << key;
        EXPECT_EQ(back->is_string(), value.is_string()) << key;
        EXPECT_EQ(back->is_boolean(), value.is_boolean()) << key;
    }
}

TEST_F(JsonFileSettingsTest, RemovalAndNullAreSaved) {
    {
        auto store = open();
        store->setValue("a", Json(1));
        store->setValue("b", Json(2));
        store->setValue("c", Json(3));
        EXPECT_EQ(store->remove("a"), std::nullopt);
        EXPECT_EQ(store->setValue("b", Json()), std::nullopt);
    }
    auto relaunched = open();
    EXPECT_EQ(relaunched->value("a"), std::nullopt);
    EXPECT_EQ(relaunched->value("b"), std::nullopt);
    EXPECT_EQ(relaunched->value("c"), Json(3));
}

TEST_F(JsonFileSettingsTest, NonFiniteValueIsRefusedAndTheFileKeepsThePreviousOne) {
    auto store = open();
    store->setValue("drawingTimeoutSeconds", Json(5));
    store->flush();
    const std::string before = test::readFile(file());
    EXPECT_EQ(store->setValue("drawingTimeoutSeconds", Json(std::numeric_limits<double>::infinity())),
              SettingsError::invalidValue);
    store->flush();
    EXPECT_EQ(test::readFile(file()), before);
    EXPECT_EQ(store->value("drawingTimeoutSeconds"), Json(5));
}

struct CorruptCase {
    const char* name;
    std::string contents;
};

class CorruptSettingsFile : public JsonFileSettingsTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptSettingsFile, StartsEmptyAndKeepsTheBadFileAside) {
    fs::create_directories(folder());
    test::writeFile(file(), GetParam().contents);

    auto store = open();
    EXPECT_EQ(store->fileState(), SettingsFileState::setAside);
    EXPECT_EQ(store->value("a"), std::nullopt);
    EXPECT_FALSE(fs::exists(file()));
    fs::path aside = file();
    aside += ".corrupt";
    EXPECT_EQ(test::readFile(aside), GetParam().contents);
    EXPECT_EQ(store->setAsidePath(), aside);
    ASSERT_TRUE(store->startNotice());
    EXPECT_NE(store->startNotice()->find("was damaged, so Vellora moved it to " + aside.string()), std::string::npos)
        << *store->startNotice();

    // The next change writes a fresh, readable file.
    ASSERT_EQ(store->setValue("a", Json(true)), std::nullopt);
    store->flush();
    auto relaunched = open();
    EXPECT_EQ(relaunched->fileState(), SettingsFileState::loaded);
    EXPECT_EQ(relaunched->value("a"), Json(true));
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptSettingsFile,
                         ::testing::Values(CorruptCase{"truncated", R"({"toolbarItems": ["pen", )"},
                                           CorruptCase{"empty", ""}, CorruptCase{"array", R"(["pen"])"},
                                           CorruptCase{"string", R"("settings")"},
                                           CorruptCase{"trailingGarbage", R"({"a":1} {"b":2})"},
                                           CorruptCase{"binary", std::string("\x00\xff\xfe{", 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JsonFileSettingsTest, AnythingButARegularFileIsSetAsideWithoutWaiting) {
    struct Case {
        const char* name;
        std::function<void()> place;
        const char* said;
    };
    const Case cases[] = {
        {"a folder",
         [&] {
             fs::create_directories(file());
             test::writeFile(file() / "kept", "x");
         },
         "was a folder, not a file"},
        // Opening a FIFO for reading waits for a writer that never comes.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "wasn't a regular file"},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", file()); }, "wasn't a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.place();
        {
            auto store = open();
            EXPECT_EQ(store->fileState(), SettingsFileState::setAside);
            ASSERT_TRUE(store->startNotice());
            EXPECT_NE(store->startNotice()->find(std::string(c.said) + ", so Vellora moved it to " +
                                                 store->setAsidePath().string()),
                      std::string::npos)
                << *store->startNotice();
            EXPECT_EQ(store->setValue("a", Json(1)), std::nullopt);
        }
        EXPECT_EQ(open()->value("a"), Json(1));
        fs::path aside = file();
        aside += ".corrupt";
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    }
}

TEST_F(JsonFileSettingsTest, AFileTooLargeToBeSettingsIsSetAsideUnread) {
    // A valid settings object of exactly `size` bytes.
    const auto settingsOfSize = [](std::uintmax_t size) {
        std::string text = R"({"a":")";
        text += std::string(size - text.size() - 2, 'x');
        text += R"("})";
        return text;
    };
    struct Case {
        const char* name;
        std::function<void()> place;
        SettingsFileState state;
    };
    const Case cases[] = {
        // Sparse: eight gigabytes that take no room on the disk.
        {"8 GB", [&] { fs::resize_file(file(), std::uintmax_t{8} << 30); }, SettingsFileState::setAside},
        {"one byte over the limit",
         [&] { test::writeFile(file(), settingsOfSize(JsonFileSettings::largestFileBytes + 1)); },
         SettingsFileState::setAside},
        {"at the limit", [&] { test::writeFile(file(), settingsOfSize(JsonFileSettings::largestFileBytes)); },
         SettingsFileState::loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        test::writeFile(file(), "");
        c.place();
        const std::uintmax_t size = fs::file_size(file());

        auto store = open();
        EXPECT_EQ(store->fileState(), c.state);
        if (c.state == SettingsFileState::loaded) {
            EXPECT_TRUE(store->value("a"));
            continue;
        }
        // Not compared whole: a failure would print megabytes.
        EXPECT_FALSE(store->value("a").has_value());
        EXPECT_EQ(fs::file_size(store->setAsidePath()), size);
        ASSERT_TRUE(store->startNotice());
        EXPECT_NE(store->startNotice()->find("too large"), std::string::npos) << *store->startNotice();
        EXPECT_EQ(store->setValue("b", Json(true)), std::nullopt);
        store->flush();
        EXPECT_EQ(json::parse(test::readFile(file())), Json::parse(R"({"b":true})"));
    }
}

TEST_F(JsonFileSettingsTest, EverySetAsideCopyIsKept) {
    fs::create_directories(folder());
    const std::vector<std::string> damaged = {"first {", "second [", "third \"", "fourth"};
    std::set<fs::path> copies;
    for (const std::string& text : damaged) {
        test::writeFile(file(), text);
        auto store = open();
        ASSERT_EQ(store->fileState(), SettingsFileState::setAside);
        EXPECT_TRUE(copies.insert(store->setAsidePath()).second) << store->setAsidePath();
        EXPECT_EQ(store->setAsidePath().parent_path(), folder());
        ASSERT_TRUE(store->startNotice());
        EXPECT_NE(store->startNotice()->find(store->setAsidePath().string()), std::string::npos);
    }
    // Each damaged file is still there to recover by hand, under its own name.
    std::set<std::string> kept;
    for (const fs::path& copy : copies) kept.insert(test::readFile(copy));
    EXPECT_EQ(kept, std::set<std::string>(damaged.begin(), damaged.end()));
}

TEST_F(JsonFileSettingsTest, ALinkedFileIsReadAndWrittenThrough) {
    // Settings kept in a folder of the presenter's own, linked relatively.
    const fs::path shared = dir_ / "dotfiles";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0755);
    test::writeFile(shared / "vellora.json", R"({"a":1})");
    fs::create_directories(folder());
    fs::create_symlink("../../dotfiles/vellora.json", file());

    auto store = open();
    EXPECT_EQ(store->fileState(), SettingsFileState::loaded);
    EXPECT_EQ(store->startNotice(), std::nullopt);
    EXPECT_EQ(store->value("a"), Json(1));
    ASSERT_EQ(store->setValue("b", Json(2)), std::nullopt);
    store->flush();

    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), "../../dotfiles/vellora.json");
    EXPECT_EQ(json::parse(test::readFile(shared / "vellora.json")), Json::parse(R"({"a":1,"b":2})"));
    // The presenter's folder is left as it was, with nothing but the file.
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(namesIn(shared), std::set<std::string>{"vellora.json"});
}

TEST_F(JsonFileSettingsTest, ALinkThatLeadsNowhereIsNeverWrittenOver) {
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"a link to a file that is gone", [&] { fs::create_symlink(dir_ / "unmounted" / "vellora.json", file()); }},
        {"a link to itself", [&] { fs::create_symlink("settings.json", file()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.place();
        const fs::path pointed = fs::read_symlink(file());
        {
            auto store = open();
            EXPECT_EQ(store->fileState(), SettingsFileState::unreadable);
            ASSERT_TRUE(store->startNotice());
            EXPECT_NE(store->startNotice()->find("is a link to " + pointed.string()), std::string::npos)
                << *store->startNotice();
            // The change works for this run and says it is not saved.
            EXPECT_EQ(store->setValue("a", Json(1)), SettingsError::unreadFile);
            EXPECT_EQ(store->value("a"), Json(1));
            EXPECT_EQ(store->remove("a"), SettingsError::unreadFile);
            passSaveDelay();
        }
        EXPECT_TRUE(fs::is_symlink(file()));
        EXPECT_EQ(fs::read_symlink(file()), pointed);
        EXPECT_FALSE(fs::exists(dir_ / "unmounted"));
        EXPECT_EQ(namesIn(folder()), std::set<std::string>{"settings.json"});
    }
}

// Runs `check` in a child process for whom mode bits count: as root, the
// child becomes nobody first. Its exit status, or -1 when it could not run.
int inChildWithoutPrivileges(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(JsonFileSettingsTest, AFileThatCannotBeReadIsLeftAsItIsAndNothingIsSaved) {
    fs::create_directories(folder());
    const std::string original = R"({"toolbarItems":["pen"]})";
    test::writeFile(file(), original);
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    // The child, as nobody, must reach the file; the folders are its owner's.
    for (const fs::path& p : {dir_.path(), dir_ / "config", folder()}) ::chmod(p.c_str(), 0755);

    const int status = inChildWithoutPrivileges([this] {
        auto store = open();
        if (store->fileState() != SettingsFileState::unreadable) return 1;
        const std::optional<std::string>& notice = store->startNotice();
        if (!notice || notice->find("Vellora can't read its settings file " + file().string() +
                                    " (Permission denied)") == std::string::npos) {
            return 2;
        }
        if (store->setValue("toolbarItems", Json::array()) != SettingsError::unreadFile) return 3;
        store->flush();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(modeOf(file()), 0u);
    EXPECT_EQ(test::readFile(file()), original);
    EXPECT_EQ(namesIn(folder()), std::set<std::string>{"settings.json"});
}

TEST_F(JsonFileSettingsTest, OutOfRangeNumberInTheFileCountsAsNotStored) {
    fs::create_directories(folder());
    test::writeFile(file(), R"({"drawingTimeoutSeconds": 1e999, "fade": [1, -1e999], "keep": true})");
    auto store = open();
    EXPECT_EQ(store->fileState(), SettingsFileState::loaded);
    EXPECT_EQ(store->value("drawingTimeoutSeconds"), std::nullopt);
    EXPECT_EQ(store->value("fade"), std::nullopt);
    EXPECT_EQ(store->value("keep"), Json(true));
}

TEST_F(JsonFileSettingsTest, SavingReplacesTheFileInsteadOfRewritingIt) {
    auto store = open();
    store->setValue("version", Json(1));
    store->flush();
    const std::string first = test::readFile(file());
    // A second name for the first file: an in-place rewrite would show
    // through it, a replacement leaves it whole.
    const fs::path earlier = dir_ / "earlier.json";
    fs::create_hard_link(file(), earlier);

    store->setValue("version", Json(2));
    store->flush();
    EXPECT_EQ(test::readFile(earlier), first);
    EXPECT_EQ(json::parse(test::readFile(file())), Json::parse(R"({"version":2})"));

    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(namesIn(folder()), std::set<std::string>{"settings.json"});
}

TEST_F(JsonFileSettingsTest, FileAndFolderArePrivateWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    {
        auto store = open();
        store->setValue("actionKey", Json("secret-ish"));
    }
    ::umask(previous);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    // The configuration base did not exist either, so it was made private.
    EXPECT_EQ(modeOf(folder().parent_path()), 0700u);
}

TEST_F(JsonFileSettingsTest, AnExistingOpenFolderIsTightened) {
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    auto store = open();
    store->setValue("a", Json(1));
    store->flush();
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(JsonFileSettingsTest, UnwritableLocationKeepsTheValueForThisRunAndSaysSo) {
    // A plain file where the folder should be: no save can succeed, even for
    // root.
    fs::create_directories(folder().parent_path());
    test::writeFile(folder(), "not a folder");
    auto store = open();
    std::vector<SettingsError> reported;
    store->onSaveFailed.listen([&](SettingsError error) { reported.push_back(error); });
    EXPECT_EQ(store->fileState(), SettingsFileState::absent);

    // The change is in effect at once; the failure shows when the save runs.
    EXPECT_EQ(store->setValue("a", Json(1)), std::nullopt);
    EXPECT_EQ(store->value("a"), Json(1));
    passSaveDelay();
    EXPECT_EQ(reported, std::vector<SettingsError>{SettingsError::unwritable});
    // Later changes are told at once that saving does not work.
    EXPECT_EQ(store->setValue("b", Json(2)), SettingsError::unwritable);
    EXPECT_EQ(store->remove("a"), SettingsError::unwritable);
    EXPECT_EQ(store->value("b"), Json(2));

    // Once the folder can be made, the next save succeeds and says nothing.
    fs::remove(folder());
    passSaveDelay();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(store->setValue("c", Json(3)), std::nullopt);
    store->flush();
    EXPECT_EQ(json::parse(test::readFile(file())), Json::parse(R"({"b":2,"c":3})"));
}

TEST_F(JsonFileSettingsTest, ToolChoiceSurvivesARelaunch) {
    {
        auto store = open();
        Toolbar toolbar = Toolbar::stored(*store);
        EXPECT_FALSE(toolbar.chosen);
        EXPECT_EQ(toolbar.chooseUseCases({"presenting"}, store.get()).saveError, std::nullopt);
        EXPECT_EQ(toolbar.move("timer", -10, store.get()).saveError, std::nullopt);
    }
    auto relaunched = open();
    Toolbar toolbar = Toolbar::stored(*relaunched);
    EXPECT_TRUE(toolbar.chosen);
    EXPECT_EQ(toolbar.tools,
              (std::vector<std::string>{"timer", "pen", "highlighter", "arrow", "laser", "spotlight", "zoom"}));
}

TEST_F(JsonFileSettingsTest, ToolbarChangeStaysInEffectWhenSavingFails) {
    fs::create_directories(folder().parent_path());
    test::writeFile(folder(), "not a folder");
    auto store = open();
    store->setValue("unsaved", Json(true));
    passSaveDelay();
    Toolbar toolbar;
    ToolbarOutcome outcome = toolbar.toggle("pen", store.get());
    EXPECT_EQ(outcome.update, ToolbarUpdate::set);
    EXPECT_EQ(outcome.saveError, SettingsError::unwritable);
    EXPECT_EQ(toolbar.tools.front(), "highlighter");
}

// ---- Saving off the main thread -------------------------------------------------

TEST_F(JsonFileSettingsTest, ChangesCloseTogetherAreSavedOnceAfterTheDelayAndUnchangedOnesNotAtAll) {
    auto writer = std::make_shared<CountingQueue>();
    auto store = open(writer);
    // A device's batch of 256 "timeout" events writes the four fade settings
    // each time, mostly unchanged.
    for (int i = 0; i < 256; ++i) {
        store->setValue("drawingTimeoutEnabled", Json(true));
        store->setValue("drawingFadeTools", Json::parse(R"(["pen","text"])"));
        store->setValue("drawingFadeSeconds", Json{{"pen", 1 + i % 7}});
        store->setValue("drawingTimeoutSeconds", Json(5.0));
    }
    // Nothing touched the disk on the way, and reads see the latest values.
    EXPECT_EQ(writer->tasks, 0);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(store->value("drawingFadeSeconds"), (Json{{"pen", 1 + 255 % 7}}));

    passSaveDelay();
    EXPECT_EQ(writer->tasks, 1);
    EXPECT_EQ(json::parse(test::readFile(file())),
              Json::parse(R"({"drawingFadeSeconds":{"pen":4},"drawingFadeTools":["pen","text"],)"
                          R"("drawingTimeoutEnabled":true,"drawingTimeoutSeconds":5.0})"));

    // The same values again, or a removal of what is not there, save nothing;
    // 5 for 5.0 is a change of kind and is saved.
    store->setValue("drawingTimeoutEnabled", Json(true));
    store->remove("missing");
    passSaveDelay();
    EXPECT_EQ(writer->tasks, 1);
    store->setValue("drawingTimeoutSeconds", Json(5));
    passSaveDelay();
    EXPECT_EQ(writer->tasks, 2);
    EXPECT_TRUE(json::parse(test::readFile(file()))->at("drawingTimeoutSeconds").is_number_integer());
}

TEST_F(JsonFileSettingsTest, AChangeJustBeforeTheStoreGoesIsOnDisk) {
    // The real background thread, and no turn of the loop before the end.
    {
        auto store = std::make_unique<JsonFileSettings>(JsonFileSettings::defaultPath(), loop_);
        store->setValue("showConnectedDevicesOnScreen", Json(true));
        store->setValue("drawingTimeoutSeconds", Json(12.5));
    }
    EXPECT_EQ(json::parse(test::readFile(file())),
              Json::parse(R"({"drawingTimeoutSeconds":12.5,"showConnectedDevicesOnScreen":true})"));
}

TEST_F(JsonFileSettingsTest, TemporaryFilesAKilledSaveLeftBehindAreRemovedAtStart) {
    fs::create_directories(folder());
    struct Entry {
        const char* name;
        bool removed;
    };
    const Entry entries[] = {
        {"settings.json.tmp-Ab12Cd", true}, {"settings.json.tmp-zzzzzz", true},   {"settings.json.corrupt", false},
        {"settings.json.backup", false},    {"settings.json.tmp-toolong", false}, {"other.json.tmp-Ab12Cd", false},
    };
    for (const Entry& e : entries) test::writeFile(folder() / e.name, "{}");
    test::writeFile(file(), R"({"a":1})");

    auto store = open();
    EXPECT_EQ(store->value("a"), Json(1));
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder() / e.name), !e.removed) << e.name;
}

}  // namespace
}  // namespace vel
