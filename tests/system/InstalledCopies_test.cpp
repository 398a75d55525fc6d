#include "system/InstalledCopies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace installed_copies;

TEST(DesktopExec, ProgramIsTheFirstFieldUnderTheFormatsQuotingRules) {
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    };
    const std::vector<Case> cases{
        {"/opt/Vellora/Vellora", "/opt/Vellora/Vellora"},
        {"/opt/Vellora/Vellora --port 1 %U", "/opt/Vellora/Vellora"},
        {"Vellora", "Vellora"},
        {"  Vellora  ", "Vellora"},
        {R"("/home/a b/Vellora" %f)", "/home/a b/Vellora"},
        // The string escape \s is a space; inside quotes \\\\ is one backslash.
        {R"(/home/a\sb/Vellora)", "/home/a"},
        {R"("/home/a\sb/Vellora")", "/home/a b/Vellora"},
        {R"("/x/\\\\y/Vellora")", "/x/\\y/Vellora"},
        {R"("/x/\"q\"/Vellora")", "/x/\"q\"/Vellora"},
        {R"("/x/\$HOME/Vellora")", "/x/$HOME/Vellora"},
        {"env A=1 B=two /opt/Vellora/Vellora --x", "/opt/Vellora/Vellora"},
        {"/usr/bin/env LANG=C Vellora", "Vellora"},
        {"env A=1", std::nullopt},
        {"env -i /opt/Vellora/Vellora", std::nullopt},
        {"/opt/100%%/Vellora", "/opt/100%/Vellora"},
        {"%f", std::nullopt},
        {"/opt/Vel%klora", std::nullopt},
        // Broken quoting, and characters the shell would read.
        {R"("/opt/Vellora/Vellora)", std::nullopt},
        {R"("/opt/Vellora"/Vellora)", std::nullopt},
        {R"("/opt/\q/Vellora")", std::nullopt},
        {"/opt/Vellora/Vellora;rm -rf ~", std::nullopt},
        {"$(evil)/Vellora", std::nullopt},
        {"~/bin/Vellora", std::nullopt},
        {"/opt/Vellora/Vellora | cat", std::nullopt},
        {"`x`", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(execProgram(c.exec), c.program) << c.exec;
    EXPECT_EQ(execProgram("/opt/" + std::string(maxExecBytes, 'a')), std::nullopt);
}

TEST(DesktopExec, EntryKeysComeFromTheDesktopEntryGroupOnly) {
    const auto entry = parseEntry(
        "# comment\n[Other]\nExec=/elsewhere\n[Desktop Entry]\r\nType = Application\r\nExec=/opt/V/Vellora %U\r\n"
        "Exec=/second\nExec[de]=/localised\nX-Vellora-Id=local.brindle.Vellora\n[Desktop Action new]\nExec=/action\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exec, "/opt/V/Vellora %U");
    EXPECT_EQ(entry->productId, "local.brindle.Vellora");
    EXPECT_TRUE(entry->application);
    EXPECT_FALSE(entry->hidden);
    EXPECT_TRUE(parseEntry("[Desktop Entry]\nType=Application\nHidden=true\n")->hidden);
    EXPECT_FALSE(parseEntry("[Desktop Entry]\nType=Link\n")->application);
    EXPECT_EQ(parseEntry("[Other]\nExec=x\n"), std::nullopt);
    EXPECT_EQ(parseEntry(""), std::nullopt);
}

TEST(CopyPlaces, TrashRemovableTemporaryAndUnindexedPlacesAreIgnored) {
    const Places places = Places::system("", "/home/ann", "/home/ann/.local/share");
    struct Case {
        const char* path;
        Place place;
    };
    const std::vector<Case> cases{
        {"/usr/bin/Vellora", Place::installed},
        {"/usr/local/bin/Vellora", Place::installed},
        {"/opt/Vellora/Vellora", Place::installed},
        {"/home/ann/Applications/Vellora/Vellora", Place::installed},
        {"/home/ann/.local/bin/Vellora", Place::installed},
        {"/home/ann/bin/Vellora", Place::installed},
        {"/home/ann/src/vellora/build/bin/Vellora", Place::elsewhere},
        {"/home/ann/Downloads/Vellora-2.0/Vellora", Place::elsewhere},
        {"/srv/Vellora", Place::elsewhere},
        {"/home/ann/.local/share/Trash/files/Vellora/Vellora", Place::excluded},
        {"/data/.Trash-1000/files/Vellora", Place::excluded},
        {"/data/.Trash/Vellora", Place::excluded},
        {"/media/ann/USB/Vellora", Place::excluded},
        {"/run/media/ann/USB/Vellora", Place::excluded},
        {"/mnt/backup/opt/Vellora", Place::excluded},
        {"/tmp/Vellora/Vellora", Place::excluded},
        {"/var/tmp/Vellora", Place::excluded},
        {"/opt/cache.noindex/Vellora", Place::excluded},
        // Only whole folder names count.
        {"/media2/Vellora", Place::elsewhere},
        {"/home/ann/Applicationsx/Vellora", Place::elsewhere},
    };
    for (const Case& c : cases) EXPECT_EQ(placeOf(c.path, places), c.place) << c.path;
}

TEST(CopyPlaces, ApplicationFoldersFollowTheXdgVariables) {
    EXPECT_EQ(Search::applicationFolders("/home/ann", "", ""),
              (std::vector<std::string>{"/home/ann/.local/share/applications", "/usr/local/share/applications",
                                        "/usr/share/applications"}));
    EXPECT_EQ(Search::applicationFolders("/home/ann", "/data/", "/a:relative:/b/::/a"),
              (std::vector<std::string>{"/data/applications", "/a/applications", "/b/applications"}));
    EXPECT_EQ(Search::applicationFolders("/home/ann", "relative", ""),
              (std::vector<std::string>{"/home/ann/.local/share/applications", "/usr/local/share/applications",
                                        "/usr/share/applications"}));
}

// A small computer in a temporary folder: system folders under `root`, a
// home, desktop entries in the XDG folders, program files that are never run.
class CopiesTree : public ::testing::Test {
protected:
    CopiesTree() {
        root = fs::canonical(dir.path()).string();
        home = root + "/home/ann";
        dataHome = home + "/.local/share";
        self = program(home + "/src/vellora/build/bin/Vellora");
        search.folders = {dataHome + "/applications", root + "/usr/share/applications"};
        search.pathFolders = {root + "/usr/local/bin", root + "/usr/bin"};
        search.self = self;
        search.places = Places::system(root, home, dataHome);
    }

    std::string program(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        test::writeFile(path, "#!/bin/false\n");
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    void entry(const std::string& path, const std::string& exec, const std::string& extra = "") {
        fs::create_directories(fs::path(path).parent_path());
        test::writeFile(path, "[Desktop Entry]\nType=Application\nName=Vellora\nExec=" + exec + "\n" + extra);
    }

    test::TempDir dir;
    std::string root, home, dataHome, self;
    Search search;
};

TEST_F(CopiesTree, InstalledCopiesAreListedAndTheRestCounted) {
    const std::string opt = program(root + "/opt/Vellora/Vellora");
    const std::string user = program(home + "/Applications/Vellora/Vellora");
    const std::string local = program(root + "/usr/local/bin/Vellora");
    const std::string build = program(home + "/work/other/build/bin/Vellora");
    const std::string archive = program(home + "/Downloads/Vellora-1.9/Vellora");
    entry(dataHome + "/applications/a-user.desktop", "\"" + user + "\" %U");
    entry(dataHome + "/applications/b-build.desktop", build + " --port 5");
    entry(dataHome + "/applications/sub/dir/c-archive.desktop", "env QT_SCALE_FACTOR=2 " + archive);
    entry(root + "/usr/share/applications/vellora.desktop", "Vellora");  // on PATH
    entry(root + "/usr/share/applications/z-opt.desktop", opt);
    // The same program through a second entry counts once.
    entry(root + "/usr/share/applications/zz-again.desktop", opt + " --again");

    const Found found = find(search);
    EXPECT_EQ(found.others, (std::vector<std::string>{user, local, opt}));
    EXPECT_EQ(found.buildCopies, 2);
}

TEST_F(CopiesTree, ThisCopyTheTrashRemovableAndTemporaryPlacesAreNotCopies) {
    // This very copy, also through a link, and copies in the ignored places.
    fs::create_directories(root + "/usr/local/bin");
    fs::create_symlink(self, root + "/usr/local/bin/Vellora");
    const std::vector<std::string> ignored{program(dataHome + "/Trash/files/Vellora/Vellora"),
                                           program(root + "/media/ann/USB/Vellora"),
                                           program(root + "/run/media/ann/USB/Vellora"),
                                           program(root + "/mnt/disk/Vellora"),
                                           program(root + "/tmp/x/Vellora"),
                                           program(home + "/cache.noindex/Vellora")};
    entry(dataHome + "/applications/self.desktop", self);
    entry(dataHome + "/applications/linked.desktop", "Vellora");
    for (std::size_t i = 0; i < ignored.size(); ++i)
        entry(root + "/usr/share/applications/ignored" + std::to_string(i) + ".desktop", ignored[i]);
    EXPECT_EQ(find(search), Found{});
}

TEST_F(CopiesTree, OnlyVelloraProgramsThatExistCount) {
    const std::string other = program(root + "/opt/tool/other-program");
    const std::string renamed = program(root + "/opt/vellora-2/vellora-bin");
    const std::string hidden = program(root + "/opt/hidden/Vellora");
    entry(dataHome + "/applications/a.desktop", other);                                            // not Vellora
    entry(dataHome + "/applications/b.desktop", renamed, "X-Vellora-Id=local.brindle.Vellora\n");  // ours by id
    entry(dataHome + "/applications/c.desktop", root + "/opt/gone/Vellora");                       // no such file
    entry(dataHome + "/applications/d.desktop", hidden, "Hidden=true\n");                          // deleted entry
    entry(dataHome + "/applications/e.desktop", "relative/Vellora");
    entry(dataHome + "/applications/f.desktop", "NotOnPath");
    entry(dataHome + "/applications/g.txt", root + "/opt/hidden/Vellora");  // not a desktop entry
    test::writeFile(dataHome + "/applications/h.desktop", "[Desktop Entry]\nType=Link\nExec=" + hidden + "\n");
    EXPECT_EQ(find(search).others, (std::vector<std::string>{renamed}));
}

TEST_F(CopiesTree, OversizedEntriesSpecialFilesAndLinkLoopsAreNotRead) {
    const std::string opt = program(root + "/opt/Vellora/Vellora");
    const std::string folder = dataHome + "/applications";
    fs::create_directories(folder);
    // A huge entry naming a copy is skipped rather than read whole.
    test::writeFile(folder + "/a-huge.desktop",
                    "[Desktop Entry]\nType=Application\nExec=" + opt + "\n" + std::string(maxEntryBytes, '#'));
    // A FIFO would block a plain read for ever.
    ASSERT_EQ(::mkfifo((folder + "/b-fifo.desktop").c_str(), 0600), 0);
    // A link back to the folder itself must not trap the walk.
    fs::create_directory_symlink(folder, folder + "/c-loop");
    EXPECT_EQ(find(search), Found{});
    entry(folder + "/d-real.desktop", opt);
    EXPECT_EQ(find(search).others, (std::vector<std::string>{opt}));
}

TEST_F(CopiesTree, TheNumberOfEntriesReadIsBounded) {
    const std::string folder = dataHome + "/applications";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < maxEntries; ++i)
        test::writeFile(folder + "/a" + std::to_string(100000 + i) + ".desktop", "");
    // Past the bound: not read.
    entry(folder + "/z.desktop", program(root + "/opt/Vellora/Vellora"));
    EXPECT_EQ(find(search), Found{});
}

}  // namespace
}  // namespace vel
