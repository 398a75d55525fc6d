// The self-updater end to end: a manifest and an archive served over HTTPS on
// the loopback address under the product host's name (a test authority
// through SSL_CERT_FILE), a release key set through the settings, and a
// temporary install folder that is swapped and, for every refusal, left as
// it was.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "UpdateFixtures.h"
#include "base/Clock.h"
#include "base/PollLoop.h"
#include "base/SerialQueue.h"
#include "connections/lan/Base64.h"
#include "platform/linux/update/LinuxAppUpdater.h"
#include "platform/linux/update/RelaunchAfterExit.h"
#include "support/FakeSettings.h"
#include "support/TempDir.h"
#include "system/UpdateSignature.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;
using Kind = UpdatePhase::Kind;

constexpr const char* manifestPath = "/downloads/latest-linux.json";
constexpr const char* archivePath = "/downloads/Vellora-2.0.zip";

std::string bundleJson(const std::string& identifier, std::int64_t build) {
    return R"({"identifier":")" + identifier + R"(","version":"2.0","build":)" + std::to_string(build) + "}";
}

// A release as the maker would publish it: its archive's entries, and what
// the manifest says about it.
struct Release {
    std::vector<ZipEntry> entries{};
    std::int64_t build = 6;
    std::string minimumSystem = "2.31";
    // Changes made to the manifest after it was written honestly.
    std::function<void(Json&)> tamper{};
    // Signs with another key than the one the settings trust.
    bool foreignKey = false;
};

std::vector<ZipEntry> releaseEntries(const std::string& identifier = std::string(BundleInfo::productIdentifier),
                                     std::int64_t build = 6) {
    return {{"Vellora/", ZipEntry::Type::folder},
            {"Vellora/bundle.json", ZipEntry::Type::file, bundleJson(identifier, build)},
            {"Vellora/Vellora", ZipEntry::Type::file, test::readFile(VEL_RELAUNCH_PROBE), 0755},
            {"Vellora/lib/", ZipEntry::Type::folder},
            {"Vellora/lib/data.txt", ZipEntry::Type::file, "new data"},
            {"Vellora/current", ZipEntry::Type::link, "lib"}};
}

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() {
        fs::create_directories(folder);
        test::writeFile(folder + "/bundle.json", bundleJson(std::string(BundleInfo::productIdentifier), 5));
        test::writeFile(folder + "/Vellora", "old program");
        fs::permissions(folder + "/Vellora", fs::perms(0755));
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "dpkg");
        settings.setValue(update_signature::keysSetting, Json::array({base64::encode(key.publicKey())}));
        ::setenv("SSL_CERT_FILE", certs.caFile.c_str(), 1);
    }
    ~UpdaterTest() override {
        updater.reset();
        work.reset();
        ::unsetenv("SSL_CERT_FILE");
    }

    LinuxAppUpdater::Options options(std::uint16_t port) {
        LinuxAppUpdater::Options o;
        o.installFolder = folder;
        o.system = {2, 36, 0};
        o.https = HttpsOptions::fromEnvironment();
        o.https.loopbackAddress = "127.0.0.1";
        o.https.loopbackPort = port;
        o.temporaryFolder = (dir / "tmp").string();
        o.packageLists = (dir / "dpkg").string();
        o.limits.maxEntries = 64;
        o.limits.maxTotalBytes = 16 << 20;
        return o;
    }
    void makeUpdater(LinuxAppUpdater::Options o) {
        updater = std::make_unique<LinuxAppUpdater>(loop, settings, work, std::move(o));
        updater->onRelaunch.listen([this](const std::string& program) { relaunched = program; });
    }
    void makeUpdater() { makeUpdater(options(server.port())); }

    void publish(const Release& release) {
        const fs::path zip = dir / "release.zip";
        test::writeZip(zip, release.entries);
        const std::string bytes = test::readFile(zip);
        const Bytes digest = crypto::sha256(bytes);
        const Bytes signature = (release.foreignKey ? otherKey : key).sign(update_signature::signedMessage(digest));
        Json manifest = {{"version", "2.0"},
                         {"build", release.build},
                         {"url", std::string("https://www.vellora.example") + archivePath},
                         {"sha256", crypto::hexLower(digest)},
                         {"bytes", bytes.size()},
                         {"minimumSystemVersion", release.minimumSystem},
                         {"notes", "Faster drawing."},
                         {"signature", base64::encode(signature)}};
        if (release.tamper) release.tamper(manifest);
        manifestBody = manifest.dump();
        server.answer(manifestPath, {.body = manifestBody});
        server.answer(archivePath, {.bodyFile = zip.string()});
    }

    bool waitFor(Kind kind) {
        return loop.runUntil([&] { return updater->phase().kind == kind; }, 60);
    }

    // The running copy as it was, and nothing of the attempt left behind.
    void expectUntouched() {
        const auto info = BundleInfo::read(folder);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->build, 5);
        EXPECT_EQ(test::readFile(folder + "/Vellora"), "old program");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "apps"), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        EXPECT_FALSE(relaunched);
    }

    test::TempDir dir;
    std::string folder = (dir / "apps" / "Vellora").string();
    test::TestCertificates certs{dir.path(), "www.vellora.example"};
    test::TestWebServer server{certs.certFile, certs.keyFile};
    test::ReleaseKey key;
    test::ReleaseKey otherKey;
    ManualClock clock;
    PollLoop loop{clock};
    test::FakeSettings settings;
    std::shared_ptr<SerialQueue> work = std::make_shared<ThreadSerialQueue>("test.updates");
    std::unique_ptr<LinuxAppUpdater> updater;
    std::optional<std::string> relaunched;
    std::string manifestBody;
};

TEST_F(UpdaterTest, AnUpdateIsOfferedInstalledAndStartedOnceTheOldProcessEnds) {
    publish({.entries = releaseEntries()});
    // A folder its owner has closed to others stays closed once replaced.
    fs::permissions(folder, fs::perms(0700));
    makeUpdater();
    ASSERT_TRUE(updater->updatable());
    EXPECT_EQ(updater->versionLabel(), "2.0 (5)");

    updater->check(true);
    ASSERT_TRUE(waitFor(Kind::available));
    EXPECT_EQ(updater->phase().version, "2.0");
    EXPECT_EQ(updater->phase().build, 6);
    EXPECT_EQ(updater->phase().notes, "Faster drawing.");

    updater->install();
    EXPECT_EQ(updater->phase().kind, Kind::downloading);
    ASSERT_TRUE(loop.runUntil([&] { return relaunched.has_value(); }, 60)) << updater->phase().message;
    EXPECT_EQ(updater->phase().kind, Kind::installing);
    EXPECT_EQ(*relaunched, folder + "/Vellora");

    // The new copy is in place under the old name, whole.
    EXPECT_EQ(BundleInfo::read(folder)->build, 6);
    EXPECT_EQ(test::readFile(folder + "/Vellora"), test::readFile(VEL_RELAUNCH_PROBE));
    EXPECT_EQ(test::readFile(folder + "/lib/data.txt"), "new data");
    EXPECT_EQ(fs::read_symlink(folder + "/current"), "lib");
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "apps"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    // The new copy starts only once the old process has gone.
    const std::string out = (dir / "started.txt").string();
    RelaunchAfterExit relaunch(*relaunched, {out, "--port", "1"});
    ASSERT_GT(relaunch.pid(), 0);
    EXPECT_EQ(::waitpid(relaunch.pid(), nullptr, WNOHANG), 0);
    EXPECT_FALSE(fs::exists(out));
    relaunch.release();
    int status = -1;
    ASSERT_EQ(::waitpid(relaunch.pid(), &status, 0), relaunch.pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readFile(out), *relaunched + "\n" + out + "\n--port\n1\n");
}

TEST_F(UpdaterTest, EveryRefusedArchiveLeavesTheRunningCopyAsItWas) {
    const auto with = [](std::vector<ZipEntry> extra) {
        auto entries = releaseEntries();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    std::vector<ZipEntry> many = releaseEntries();
    for (int i = 0; i < 70; ++i) many.push_back({"Vellora/f" + std::to_string(i), ZipEntry::Type::file, "x"});
    std::vector<ZipEntry> setId = releaseEntries();
    setId[2].mode = 04755;
    const std::string outside = (dir / "outside").string();

    struct Case {
        const char* name;
        Release release;
        UpdateError error;
    };
    const std::vector<Case> cases = {
        {"signed over other bytes",
         {.entries = releaseEntries(),
          .tamper =
              [&](Json& m) {
                  m["signature"] = base64::encode(key.sign(update_signature::signedMessage(crypto::sha256("x"))));
              }},
         UpdateError::notTrusted},
        {"signed by a key nobody trusts", {.entries = releaseEntries(), .foreignKey = true}, UpdateError::notTrusted},
        {"a hash that is not the archive's",
         {.entries = releaseEntries(), .tamper = [](Json& m) { m["sha256"] = std::string(64, 'a'); }},
         UpdateError::badDownload},
        {"more bytes than announced",
         {.entries = releaseEntries(), .tamper = [](Json& m) { m["bytes"] = m["bytes"].get<int>() - 1; }},
         UpdateError::badDownload},
        {"an entry climbing out",
         {.entries = with({{"Vellora/../../outside", ZipEntry::Type::file, "x"}})},
         UpdateError::badDownload},
        {"an absolute entry", {.entries = with({{outside, ZipEntry::Type::file, "x"}})}, UpdateError::badDownload},
        {"a link leading out",
         {.entries = with({{"Vellora/lib/out", ZipEntry::Type::link, "../../../outside"}})},
         UpdateError::badDownload},
        {"a link climbing one level above the top folder",
         {.entries = with({{"Vellora/lib/out", ZipEntry::Type::link, "../../outside"}})},
         UpdateError::badDownload},
        {"an absolute link",
         {.entries = with({{"Vellora/out", ZipEntry::Type::link, outside}})},
         UpdateError::badDownload},
        {"a set-id program", {.entries = setId}, UpdateError::badDownload},
        {"a bomb",
         {.entries = with({{"Vellora/big", ZipEntry::Type::file, "", 0644, 64 << 20}})},
         UpdateError::badDownload},
        {"too many entries", {.entries = many}, UpdateError::badDownload},
        {"a top folder that is a link",
         {.entries = {{"Vellora", ZipEntry::Type::link, "."},
                      {"Vellora/bundle.json", ZipEntry::Type::file, bundleJson("local.brindle.Vellora", 6)}}},
         UpdateError::badDownload},
        {"another product", {.entries = releaseEntries("org.example.Other")}, UpdateError::otherProduct},
        {"a build the manifest did not name",
         {.entries = releaseEntries(std::string(BundleInfo::productIdentifier), 7)},
         UpdateError::otherBuild},
        {"an older build than the one offered",
         {.entries = releaseEntries(std::string(BundleInfo::productIdentifier), 4)},
         UpdateError::otherBuild},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.release);
        makeUpdater();
        updater->check(true);
        ASSERT_TRUE(waitFor(Kind::available)) << updater->phase().message;
        updater->install();
        // An archive wrongly let through is installed, and says so at once.
        ASSERT_TRUE(loop.runUntil([&] { return updater->phase().kind == Kind::failed || relaunched; }, 60));
        ASSERT_FALSE(relaunched) << "installed";
        EXPECT_EQ(updater->phase().message, userText(c.error));
        expectUntouched();
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(dir / "apps" / "outside"));
        updater.reset();
    }
}

TEST_F(UpdaterTest, ACopyThatFailsItsCheckInPlaceIsSwappedBack) {
    publish({.entries = releaseEntries()});
    auto o = options(server.port());
    int seenBuild = 0;
    o.checkInstalled = [&](const std::string& installed, const UpdateManifest&) {
        seenBuild = static_cast<int>(BundleInfo::read(installed)->build);
        return false;
    };
    makeUpdater(std::move(o));
    updater->check(true);
    ASSERT_TRUE(waitFor(Kind::available));
    updater->install();
    ASSERT_TRUE(waitFor(Kind::failed));
    EXPECT_EQ(seenBuild, 6);
    EXPECT_EQ(updater->phase().message, userText(UpdateError::failed));
    expectUntouched();
}

TEST_F(UpdaterTest, ChecksSayWhatTheyFoundAndRefuseWhatIsNotTheProductHosts) {
    publish({.entries = releaseEntries()});
    const std::string honest = manifestBody;
    const auto padded = [&](std::size_t size) { return honest + std::string(size - honest.size(), ' '); };
    const auto changed = [&](const char* key, Json value) {
        Json m = Json::parse(honest);
        m[key] = std::move(value);
        return m.dump();
    };
    server.answer("/downloads/other.json", {.body = honest});
    struct Case {
        const char* name;
        test::TestWebServer::Answer answer;
        Kind kind;
        // The sentence of a failed check.
        UpdateError error = UpdateError::offline;
    };
    const std::vector<Case> cases = {
        {"a manifest of 64000 bytes", {.body = padded(64000)}, Kind::available},
        {"one byte more", {.body = padded(64001)}, Kind::failed, UpdateError::badManifest},
        {"a redirect on the product host",
         {.status = 302, .location = "https://www.vellora.example/downloads/other.json"},
         Kind::available},
        {"a redirect to another host",
         {.status = 302, .location = "https://evil.vellora.example/downloads/other.json"},
         Kind::failed},
        {"a redirect to plain http",
         {.status = 302, .location = "http://www.vellora.example/downloads/other.json"},
         Kind::failed},
        {"a redirect to another port",
         {.status = 301, .location = "https://www.vellora.example:8443/downloads/other.json"},
         Kind::failed},
        {"a server error", {.status = 500, .body = honest}, Kind::failed},
        {"not JSON", {.body = "<html>Moved</html>"}, Kind::failed, UpdateError::badManifest},
        {"a build given as text", {.body = changed("build", "6")}, Kind::failed, UpdateError::badManifest},
        {"an archive on another host",
         {.body = changed("url", "https://evil.example/downloads/a.zip")},
         Kind::failed,
         UpdateError::badManifest},
        {"no signature", {.body = changed("signature", nullptr)}, Kind::failed, UpdateError::badManifest},
        {"a system newer than this one", {.body = changed("minimumSystemVersion", "99")}, Kind::upToDate},
        {"the running build", {.body = changed("build", 5)}, Kind::upToDate},
        {"an older build", {.body = changed("build", 4)}, Kind::upToDate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(manifestPath, c.answer);
        makeUpdater();
        updater->check(true);
        EXPECT_EQ(updater->phase().kind, Kind::checking);
        ASSERT_TRUE(loop.runUntil([&] { return updater->phase().kind != Kind::checking; }, 60));
        EXPECT_EQ(updater->phase().kind, c.kind);
        if (c.kind == Kind::failed) {
            EXPECT_EQ(updater->phase().message, userText(c.error));
        }
        // An automatic check says nothing of what it did not find.
        updater->dismiss();
        updater->check(false);
        ASSERT_TRUE(loop.runUntil([&] { return updater->phase().kind != Kind::checking; }, 60));
        EXPECT_EQ(updater->phase().kind, c.kind == Kind::available ? Kind::available : Kind::idle);
    }
    EXPECT_EQ(server.requests(archivePath), 0);
}

TEST_F(UpdaterTest, OnlyVerifiedHttpsReachesTheProductHost) {
    publish({.entries = releaseEntries()});
    test::TestWebServer plain{"", ""};
    plain.answer(manifestPath, {.body = manifestBody});
    struct Case {
        const char* name;
        std::uint16_t port;
        bool trustTestAuthority;
    };
    for (const Case& c : {Case{"plain http", plain.port(), true}, Case{"an unknown authority", server.port(), false}}) {
        SCOPED_TRACE(c.name);
        auto o = options(c.port);
        if (!c.trustTestAuthority) o.https.caFile.clear();
        makeUpdater(std::move(o));
        updater->check(true);
        ASSERT_TRUE(waitFor(Kind::failed));
        EXPECT_EQ(updater->phase().message, userText(UpdateError::offline));
    }
    // A test may only ever point the product host at the loopback address.
    auto o = options(server.port());
    o.https.loopbackAddress = "192.0.2.1";
    makeUpdater(std::move(o));
    updater->check(true);
    ASSERT_TRUE(waitFor(Kind::failed));
}

TEST_F(UpdaterTest, CopiesThatCannotUpdateThemselvesSaySoAndNeverCheck) {
    publish({.entries = releaseEntries()});
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"a development build without bundle information", [&] { fs::remove(folder + "/bundle.json"); }},
        {"another product's folder",
         [&] { test::writeFile(folder + "/bundle.json", bundleJson("org.example.Other", 5)); }},
        {"a package manager's install",
         [&] { test::writeFile(dir / "dpkg" / "vellora.list", "/opt\n" + folder + "\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string saved = test::readFile(folder + "/bundle.json");
        c.arrange();
        makeUpdater();
        EXPECT_FALSE(updater->updatable());
        updater->start();
        clock.advance(LinuxAppUpdater::firstCheckDelay + LinuxAppUpdater::checkInterval);
        loop.runOnce(0);
        EXPECT_EQ(updater->phase().kind, Kind::idle);
        updater->check(false);
        EXPECT_EQ(updater->phase().kind, Kind::idle);
        updater->check(true);
        EXPECT_EQ(updater->phase().kind, Kind::failed);
        EXPECT_EQ(updater->phase().message,
                  "This copy of Vellora can't update itself. Download the latest version from vellora.example.");
        test::writeFile(folder + "/bundle.json", saved);
        fs::remove(dir / "dpkg" / "vellora.list");
    }
    EXPECT_EQ(server.requests(manifestPath), 0);
}

TEST_F(UpdaterTest, AutomaticChecksRunAfterLaunchAndTwiceADayWhileSwitchedOn) {
    publish({.entries = releaseEntries()});
    makeUpdater();
    updater->start();
    loop.runOnce(0);
    EXPECT_EQ(updater->phase().kind, Kind::idle);
    clock.advance(LinuxAppUpdater::firstCheckDelay);
    ASSERT_TRUE(waitFor(Kind::available));
    EXPECT_EQ(server.requests(manifestPath), 1);

    // Off: the switch is stored and the next turns of the timer do nothing.
    updater->setAutomatic(false);
    EXPECT_EQ(settings.value(LinuxAppUpdater::automaticOffKey), Json(true));
    updater->dismiss();
    clock.advance(LinuxAppUpdater::checkInterval);
    loop.runOnce(0);
    EXPECT_EQ(updater->phase().kind, Kind::idle);
    EXPECT_EQ(server.requests(manifestPath), 1);

    // The stored switch is read again by the next run.
    makeUpdater();
    EXPECT_FALSE(updater->automatic());
    updater->setAutomatic(true);
    updater->start();
    clock.advance(LinuxAppUpdater::firstCheckDelay);
    ASSERT_TRUE(waitFor(Kind::available));
    EXPECT_EQ(server.requests(manifestPath), 2);
}

}  // namespace
}  // namespace vel
