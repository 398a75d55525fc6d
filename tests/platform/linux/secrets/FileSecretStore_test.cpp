#include "platform/linux/secrets/FileSecretStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ActionLinksController.h"
#include "base/Clock.h"
#include "connections/lan/LANHost.h"
#include "connections/participants/RememberedDevices.h"
#include "support/HubFixture.h"
#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

const std::string kService = "vellora.mac.connections";

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Points XDG_DATA_HOME (and HOME) into a temporary folder for the test and
// puts the old values back afterwards.
class FileSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        remember("XDG_DATA_HOME");
        remember("HOME");
        ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
        ::setenv("HOME", (temp.path() / "home").c_str(), 1);
        fs::create_directories(temp.path() / "data");
        fs::create_directories(temp.path() / "home");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    fs::path folder() const { return temp.path() / "data" / "vellora" / "secrets"; }
    fs::path item(const std::string& account) const { return folder() / (kService + "." + account); }

    test::TempDir temp;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(FileSecretStoreTest, FolderComesFromTheEnvironment) {
    EXPECT_EQ(FileSecretStore::defaultDirectory(), folder());
    // A relative or empty XDG_DATA_HOME is invalid and falls back to HOME.
    for (const char* value : {"relative/data", ""}) {
        ::setenv("XDG_DATA_HOME", value, 1);
        EXPECT_EQ(FileSecretStore::defaultDirectory(),
                  temp.path() / "home" / ".local" / "share" / "vellora" / "secrets")
            << value;
    }
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FileSecretStore::defaultDirectory(), temp.path() / "home" / ".local" / "share" / "vellora" / "secrets");
}

TEST_F(FileSecretStoreTest, WritesPrivateFilesInAPrivateFolder) {
    // A permissive umask must not leak into the modes.
    mode_t oldMask = ::umask(0);
    FileSecretStore store;
    const Bytes secret = {0x00, 0xff, 'k', 0x00, 0x7f};
    auto result = store.write(kService, "lan-host-key", secret);
    ::umask(oldMask);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(temp.path() / "data" / "vellora"), 0700u);
    EXPECT_EQ(modeOf(item("lan-host-key")), 0600u);
    EXPECT_EQ(test::readFile(item("lan-host-key")), std::string(secret.begin(), secret.end()));
    auto read = store.read(kService, "lan-host-key");
    EXPECT_EQ(read.status, SecretStore::ReadStatus::found);
    EXPECT_EQ(read.bytes, secret);
    // Only the item is left behind: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(FileSecretStoreTest, TightensAFolderOthersCouldRead) {
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    FileSecretStore store;
    ASSERT_TRUE(store.write(kService, "token", toBytes("t")).ok());
    EXPECT_EQ(modeOf(folder()), 0700u);
}

// The group is as much a stranger as everyone else: any access beyond the
// owner's is taken away before the first item is read or written.
TEST_F(FileSecretStoreTest, TightensAFolderItsGroupCouldOpen) {
    enum class Use { read, write };
    struct Case {
        mode_t mode;
        Use use;
    };
    const Case cases[] = {
        {0750, Use::write}, {0770, Use::write}, {0710, Use::write}, {0720, Use::write},
        {0750, Use::read},  {0770, Use::read},  {0707, Use::write}, {0777, Use::read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode << (c.use == Use::read ? " read" : " write"));
        fs::remove_all(folder());
        fs::create_directories(folder());
        ASSERT_EQ(::chmod(folder().c_str(), c.mode), 0);
        FileSecretStore store;
        if (c.use == Use::read) {
            EXPECT_EQ(store.read(kService, "token").status, SecretStore::ReadStatus::notFound);
        } else {
            ASSERT_TRUE(store.write(kService, "token", toBytes("t")).ok());
            EXPECT_EQ(modeOf(item("token")), 0600u);
        }
        EXPECT_EQ(modeOf(folder()), 0700u);
    }
}

// Writes that cannot finish, for reasons of the file system's own: the item
// keeps its old bytes and no temporary file is left in the folder.
TEST_F(FileSecretStoreTest, AFailedWriteLeavesNoTemporaryFileBehind) {
    struct Case {
        const char* what;
        // Sets the failure up and returns the item's account name.
        std::function<std::string()> plant;
        // Runs the write; some failures hold only while it runs.
        std::function<SecretStore::WriteResult(FileSecretStore&, const std::string&)> write;
    };
    const Bytes big(64 * 1024, 0x5a);
    const auto plainWrite = [&](FileSecretStore& store, const std::string& account) {
        return store.write(kService, account, big);
    };
    const std::vector<Case> cases = {
        {"a folder stands under the item's name, so the rename fails",
         [&] {
             fs::create_directories(item("token") / "inside");
             return std::string("token");
         },
         plainWrite},
        {"the process may not write a file that large, so the write fails", [] { return std::string("devices"); },
         [&](FileSecretStore& store, const std::string& account) {
             // The limit makes write(2) fail with EFBIG instead of raising
             // SIGXFSZ, which is ignored while it holds.
             rlimit before{};
             EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
             rlimit small = before;
             small.rlim_cur = 1024;
             struct sigaction ignore {};
             struct sigaction previous {};
             ignore.sa_handler = SIG_IGN;
             ::sigaction(SIGXFSZ, &ignore, &previous);
             EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
             SecretStore::WriteResult result = store.write(kService, account, big);
             ::setrlimit(RLIMIT_FSIZE, &before);
             ::sigaction(SIGXFSZ, &previous, nullptr);
             return result;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        FileSecretStore store;
        ASSERT_TRUE(store.write(kService, "kept", toBytes("old")).ok());
        const std::string account = c.plant();
        std::set<fs::path> before;
        for (const auto& entry : fs::directory_iterator(folder())) before.insert(entry.path());

        const SecretStore::WriteResult result = c.write(store, account);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.empty());

        std::set<fs::path> after;
        for (const auto& entry : fs::directory_iterator(folder())) after.insert(entry.path());
        EXPECT_EQ(after, before) << "the folder holds something the failed write left";
        EXPECT_EQ(toString(store.read(kService, "kept").bytes), "old");
    }
}

TEST_F(FileSecretStoreTest, ReplacesAtomically) {
    FileSecretStore store;
    ASSERT_TRUE(store.write(kService, "token", toBytes("first")).ok());
    // A reader that opened the item before the write keeps seeing whole old
    // bytes: the new item is a new file renamed over the old one, never the
    // old file truncated and rewritten.
    int reader = ::open(item("token").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(store.write(kService, "token", toBytes("second, longer")).ok());
    char buffer[64] = {};
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "first");
    EXPECT_EQ(toString(store.read(kService, "token").bytes), "second, longer");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(FileSecretStoreTest, SurvivesARelaunchAndDeletes) {
    ASSERT_TRUE(FileSecretStore().write(kService, "devices", toBytes("[]")).ok());
    FileSecretStore relaunched;
    EXPECT_EQ(toString(relaunched.read(kService, "devices").bytes), "[]");
    EXPECT_TRUE(relaunched.remove(kService, "devices").ok());
    EXPECT_FALSE(fs::exists(item("devices")));
    EXPECT_EQ(relaunched.read(kService, "devices").status, SecretStore::ReadStatus::notFound);
    EXPECT_TRUE(relaunched.remove(kService, "devices").ok());
}

TEST_F(FileSecretStoreTest, MissingIsNotAnError) {
    FileSecretStore store;
    // Neither the folder nor the item exists yet; reading creates nothing.
    EXPECT_EQ(store.read(kService, "token").status, SecretStore::ReadStatus::notFound);
    EXPECT_TRUE(store.remove(kService, "token").ok());
    EXPECT_FALSE(fs::exists(folder()));
    ASSERT_TRUE(store.write(kService, "devices", toBytes("x")).ok());
    EXPECT_EQ(store.read(kService, "token").status, SecretStore::ReadStatus::notFound);
}

TEST_F(FileSecretStoreTest, ItemsThatCannotBeTrustedAreErrors) {
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> plant;  // false: cannot be set up here
    };
    const fs::path elsewhere = temp.path() / "elsewhere";
    test::writeFile(elsewhere, "planted");
    const std::vector<Case> cases = {
        {"a link to another file", [&](const fs::path& p) { return ::symlink(elsewhere.c_str(), p.c_str()) == 0; }},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a file of another user",
         [](const fs::path& p) {
             test::writeFile(p, "theirs");
             return ::chown(p.c_str(), 65534, 65534) == 0;
         }},
        {"a file without read permission",
         [](const fs::path& p) {
             test::writeFile(p, "locked");
             // Permissions do not stop root.
             return ::geteuid() != 0 && ::chmod(p.c_str(), 0) == 0;
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
        if (!c.plant(item("token"))) {
            std::cout << "not set up here: " << c.what << "\n";
            continue;
        }
        auto read = FileSecretStore().read(kService, "token");
        EXPECT_EQ(read.status, SecretStore::ReadStatus::error) << c.what;
        EXPECT_TRUE(read.bytes.empty()) << c.what;
        EXPECT_FALSE(read.error.empty()) << c.what;
    }
}

TEST_F(FileSecretStoreTest, WritingOverAPlantedLinkLeavesItsTargetAlone) {
    fs::create_directories(folder());
    const fs::path target = temp.path() / "target";
    test::writeFile(target, "untouched");
    ASSERT_EQ(::symlink(target.c_str(), item("token").c_str()), 0);
    ASSERT_TRUE(FileSecretStore().write(kService, "token", toBytes("secret")).ok());
    EXPECT_EQ(test::readFile(target), "untouched");
    EXPECT_FALSE(fs::is_symlink(item("token")));
    EXPECT_EQ(test::readFile(item("token")), "secret");
}

TEST_F(FileSecretStoreTest, RefusesAFolderThatIsALink) {
    const fs::path real = temp.path() / "real";
    fs::create_directories(real);
    fs::create_directories(folder().parent_path());
    ASSERT_EQ(::symlink(real.c_str(), folder().c_str()), 0);
    FileSecretStore store;
    EXPECT_FALSE(store.write(kService, "token", toBytes("secret")).ok());
    EXPECT_EQ(store.read(kService, "token").status, SecretStore::ReadStatus::error);
    EXPECT_FALSE(store.remove(kService, "token").ok());
    EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(FileSecretStoreTest, RefusesAFolderOfAnotherUser) {
    fs::create_directories(folder());
    if (::chown(folder().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    FileSecretStore store;
    auto result = store.write(kService, "token", toBytes("secret"));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "the secrets folder belongs to another user");
    EXPECT_EQ(store.read(kService, "token").status, SecretStore::ReadStatus::error);
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(FileSecretStoreTest, RefusesNamesThatCouldLeaveTheFolder) {
    FileSecretStore store;
    for (const char* account : {"", "../escape", "a/b", ".hidden", "x\n"}) {
        EXPECT_FALSE(store.write(kService, account, toBytes("x")).ok()) << account;
        EXPECT_EQ(store.read(kService, account).status, SecretStore::ReadStatus::error) << account;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "data" / "vellora" / "escape"));
}

// The whole store of remembered devices over real files, across a relaunch.
TEST_F(FileSecretStoreTest, RememberedDevicesSurviveARelaunch) {
    ManualClock clock;
    std::string token, hostKey;
    {
        RememberedDevices store(std::make_shared<FileSecretStore>(), clock);
        store.rememberCredential("phone", std::string(64, 'a'), "Ann", "iPhone");
        token = store.loadOrCreateToken();
        hostKey = store.makeLANHost()->publicKey();
    }
    RememberedDevices relaunched(std::make_shared<FileSecretStore>(), clock);
    EXPECT_FALSE(relaunched.unavailable());
    EXPECT_TRUE(relaunched.isRemembered("phone", std::string(64, 'a')));
    EXPECT_EQ(relaunched.loadOrCreateToken(), token);
    EXPECT_EQ(relaunched.makeLANHost()->publicKey(), hostKey);
    for (const char* account : {"devices", "token", "lan-host-key"}) EXPECT_EQ(modeOf(item(account)), 0600u);
}

// The action links' key kept in real files: a kept key the store cannot
// read is never replaced, since the links already handed out carry it.
class ActionKeyFilesTest : public FileSecretStoreTest, public test::HubFixture {
protected:
    std::shared_ptr<Hub> relaunch() {
        HubServices s = services(ServiceMode::withServices);
        s.secrets = std::make_shared<FileSecretStore>();
        return Hub::create(std::move(s));
    }
    fs::path keyItem() const { return folder() / (std::string(ownSecretService) + ".actionKey"); }
    static HTTPRequest link(const std::string& key) {
        HTTPRequest r;
        r.method = "GET";
        r.path = "/action/undo";
        r.query["key"] = key;
        r.loopback = true;
        return r;
    }
};

TEST_F(ActionKeyFilesTest, AKeyThatCannotBeReadIsNeitherReplacedNorUsed) {
    const std::string shared = "00112233445566778899aabbccddeeff";
    const fs::path elsewhere = temp.path() / "elsewhere";
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> plant;  // false: cannot be set up here
    };
    const std::vector<Case> cases = {
        {"a link in its place", [&](const fs::path& p) { return ::symlink(elsewhere.c_str(), p.c_str()) == 0; }},
        {"a folder in its place", [](const fs::path& p) { return fs::create_directory(p); }},
        {"a file of another user",
         [&](const fs::path& p) {
             test::writeFile(p, shared);
             return ::chown(p.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
        test::writeFile(elsewhere, shared);
        if (!c.plant(keyItem())) {
            std::cout << "not set up here: " << c.what << "\n";
            continue;
        }
        const fs::file_status before = fs::symlink_status(keyItem());

        auto hub = relaunch();
        ActionLinksController& links = hub->actionLinks();
        EXPECT_EQ(links.actionKey.get(), "");
        EXPECT_EQ(hub->toast.get(), Notice::of(Notice::Kind::actionKeyUnreadable));
        EXPECT_EQ(hub->actionLinks().handleAction(link(shared)).status, 403);
        EXPECT_EQ(hub->actionLinks().handleAction(link("")).status, 403);
        // New links asked for in the settings window work for this run only.
        links.resetActionKey();
        EXPECT_EQ(hub->actionLinks().handleAction(link(links.actionKey.get())).status, 200);
        hub.reset();

        EXPECT_EQ(fs::symlink_status(keyItem()).type(), before.type());
        EXPECT_EQ(test::readFile(elsewhere), shared);
        if (before.type() == fs::file_type::regular) EXPECT_EQ(test::readFile(keyItem()), shared);
    }
}

TEST_F(ActionKeyFilesTest, AnAbsentKeyIsMadeAndAKeptOneSurvivesARelaunch) {
    std::string made;
    {
        auto hub = relaunch();
        made = hub->actionLinks().actionKey.get();
        EXPECT_EQ(made.size(), 32u);
        EXPECT_EQ(test::readFile(keyItem()), made);
        EXPECT_NE(hub->toast.get(), Notice::of(Notice::Kind::actionKeyUnreadable));
    }
    auto hub = relaunch();
    EXPECT_EQ(hub->actionLinks().actionKey.get(), made);
    EXPECT_EQ(hub->actionLinks().handleAction(link(made)).status, 200);
}

}  // namespace
}  // namespace vel
