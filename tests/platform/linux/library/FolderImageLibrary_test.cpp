#include "platform/linux/library/FolderImageLibrary.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Json.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
#include "support/ChildProcess.h"
#include "support/HostileImages.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::jpegOf;
using test::noise;
using test::quarters;

Bytes fileBytes(const fs::path& path) {
    return test::bytesOf(test::readFile(path));
}

// Every file in the folder with its contents, to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator(folder))
        files[item.path().filename().string()] = test::readFile(item.path());
    return files;
}

RgbaImage decoded(const Bytes& bytes) {
    ImageCodec::Decoded result = LinuxImageCodec().decode(bytes);
    if (!std::holds_alternative<RgbaImage>(result)) {
        ADD_FAILURE() << "not a picture";
        return {};
    }
    return std::get<RgbaImage>(result);
}

// A HEIC picture made with libheif's own encoder; nullopt when this libheif
// was built without one.
std::optional<Bytes> heicOf(const RgbaImage& image) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    std::optional<Bytes> out;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code ==
            heif_error_Ok &&
        heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < 3; ++c) plane[y * stride + x * 3 + c] = image.at(x, y)[c];
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok) {
            Bytes written;
            heif_writer writer{};
            writer.writer_api_version = 1;
            writer.write = [](heif_context*, const void* data, size_t size, void* target) {
                auto* bytes = static_cast<Bytes*>(target);
                const auto* from = static_cast<const std::uint8_t*>(data);
                bytes->insert(bytes->end(), from, from + size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            if (heif_context_write(context, &writer, &written).code == heif_error_Ok) out = std::move(written);
        }
    }
    if (picture) heif_image_release(picture);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

class FolderImageLibraryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path folder = dir / "data" / "vellora" / "library";
    std::shared_ptr<const ImageCodec> codec = std::make_shared<LinuxImageCodec>();

    std::unique_ptr<FolderImageLibrary> open() { return std::make_unique<FolderImageLibrary>(folder, codec); }

    static LibraryError failureOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const LibraryFailure& failure) {
            return failure.error();
        }
        ADD_FAILURE() << "no library failure";
        return LibraryError::missing;
    }
};

TEST_F(FolderImageLibraryTest, AddedPicturesAreBoundedPngsListedNewestFirstAndStayAfterReopening) {
    auto library = open();
    const Bytes photo = jpegOf(quarters(3000, 2000));
    const LibraryEntry first = library->add(photo, "Holiday");
    const LibraryEntry second = library->add(jpegOf(quarters(300, 200)), "Small");

    EXPECT_TRUE(FolderImageLibrary::isUuid(first.id));
    EXPECT_EQ(library->images(), (std::vector<LibraryEntry>{second, first}));
    const Bytes stored = fileBytes(folder / (first.id + ".png"));
    ASSERT_TRUE(LinuxImageCodec::looksLikePng(stored));
    EXPECT_LE(stored.size(), FolderImageLibrary::maxStoredBytes);
    const RgbaImage big = decoded(stored);
    EXPECT_EQ(big.width, 1600);
    EXPECT_EQ(big.height, 1067);
    // Never enlarged.
    EXPECT_EQ(decoded(library->data(second.id)).width, 300);
    EXPECT_EQ(library->data(first.id), stored);

    const auto reopened = open();
    EXPECT_EQ(reopened->images(), library->images());
    EXPECT_EQ(reopened->data(first.id), stored);
    EXPECT_EQ(test::readFile(folder / "images.json"),
              json::dump(Json::array(
                  {Json{{"id", second.id}, {"name", "Small"}}, Json{{"id", first.id}, {"name", "Holiday"}}})));
}

TEST_F(FolderImageLibraryTest, APngTooLargeAtFullSizeIsStoredSmallerOrRefused) {
    auto library = open();
    // Noise hardly compresses: 1600 pixels wide is far above 1.5 MB, so the
    // picture steps down by quarters until it fits.
    const LibraryEntry entry = library->add(jpegOf(noise(2400, 1800), 95), "Noise");
    const Bytes stored = library->data(entry.id);
    EXPECT_LE(stored.size(), FolderImageLibrary::maxStoredBytes);
    const RgbaImage picture = decoded(stored);
    EXPECT_LT(picture.width, 1600);
    EXPECT_GE(picture.width, 506);
    EXPECT_NEAR(picture.width * 3.0 / 4.0, picture.height, 1.0);
}

TEST_F(FolderImageLibraryTest, ACameraPictureIsStoredTheWayUpItWasTaken) {
    // Stored sideways (landscape) with a tag saying "turn a quarter right".
    auto library = open();
    const Bytes sideways = test::withExifOrientation(jpegOf(quarters(400, 200)), 6);
    const RgbaImage upright = decoded(library->data(library->add(sideways, "Portrait").id));
    ASSERT_EQ(upright.width, 200);
    ASSERT_EQ(upright.height, 400);
    // The stored bottom-left (blue) quarter is now at the top left, the
    // stored top-left (red) at the top right.
    const std::uint8_t* topLeft = upright.at(20, 20);
    const std::uint8_t* topRight = upright.at(180, 20);
    EXPECT_LT(topLeft[0], 60);
    EXPECT_GT(topLeft[2], 200);
    EXPECT_GT(topRight[0], 200);
    EXPECT_LT(topRight[2], 60);
}

TEST_F(FolderImageLibraryTest, HeicPicturesAreReadWhenLibheifCanEncodeThem) {
    const std::optional<Bytes> heic = heicOf(quarters(256, 128));
    if (!heic) GTEST_SKIP() << "this libheif has no HEVC encoder to make the test picture";
    auto library = open();
    const RgbaImage stored = decoded(library->data(library->add(*heic, "Phone").id));
    EXPECT_EQ(stored.width, 256);
    EXPECT_EQ(stored.height, 128);
    EXPECT_GT(stored.at(200, 100)[1], 200);  // the white quarter
}

TEST_F(FolderImageLibraryTest, RefusedPicturesLeaveTheFolderAsItWas) {
    std::optional<Bytes> lyingHeic = heicOf(quarters(64, 64));
    if (lyingHeic) {
        // The picture's size box claims 40000 x 40000.
        const std::string text(lyingHeic->begin(), lyingHeic->end());
        const std::size_t at = text.find("ispe");
        ASSERT_NE(at, std::string::npos);
        for (std::size_t i : {at + 8, at + 12}) {
            (*lyingHeic)[i] = 0;
            (*lyingHeic)[i + 1] = 0;
            (*lyingHeic)[i + 2] = 0x9C;
            (*lyingHeic)[i + 3] = 0x40;
        }
    }
    Bytes exactLimit = jpegOf(quarters(64, 64));
    exactLimit.resize(FolderImageLibrary::maxInputBytes, 0);
    Bytes cutPng = test::pngClaiming(64, 64);
    cutPng.resize(33);
    Bytes overLimit = exactLimit;
    overLimit.push_back(0);
    struct Case {
        const char* name;
        Bytes bytes;
        LibraryError error;
    };
    const std::vector<Case> cases = {
        {"one byte over 20,000,000", overLimit, LibraryError::tooLarge},
        {"text", test::bytesOf("hello"), LibraryError::invalidImage},
        {"a PNG cut after its header", cutPng, LibraryError::invalidImage},
        {"a PNG claiming 30000 x 30000", test::pngClaiming(30000, 30000), LibraryError::invalidImage},
        {"a PNG claiming 40000 x 10", test::pngClaiming(40000, 10), LibraryError::invalidImage},
        {"a JPEG claiming 65000 x 65000", test::jpegClaiming(65000, 65000), LibraryError::invalidImage},
        {"a HEIC claiming 40000 x 40000", lyingHeic.value_or(test::pngClaiming(40000, 40000)),
         LibraryError::invalidImage},
        // Sizes within the limits whose form would take hundreds of
        // megabytes to decode.
        {"a progressive JPEG of 100 megapixels cut after its header", test::progressiveJpegCutAfterHeader(10000, 10000),
         LibraryError::tooLarge},
        {"an interlaced PNG of 100 megapixels cut short", test::interlacedPngCutShort(10000, 10000, 4'000'000),
         LibraryError::tooLarge},
        // Noise at the smallest step is still above 1.5 MB.
        {"too detailed at every size", jpegOf(noise(4000, 4000), 100), LibraryError::tooLarge},
    };
    auto library = open();
    library->add(jpegOf(quarters(32, 32)), "Kept");
    const auto before = snapshot(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { library->add(c.bytes, "x"); }), c.error);
        EXPECT_EQ(library->images().size(), 1u);
        EXPECT_EQ(snapshot(folder), before);
    }
    // Exactly 20,000,000 bytes is looked at (a JPEG with trailing bytes).
    EXPECT_EQ(library->add(exactLimit, "Padded").name, "Padded");
}

// The real codec, keeping why its last decode failed: the library says only
// that it cannot open a picture, whichever check turned it away.
class WatchedCodec final : public ImageCodec {
public:
    Decoded decode(const Bytes& bytes, const ImageLimits& limits) const override {
        return noted(codec_.decode(bytes, limits));
    }
    Decoded decodeFitting(const Bytes& bytes, int maxSide, const ImageLimits& limits) const override {
        return noted(codec_.decodeFitting(bytes, maxSide, limits));
    }
    Encoded encodePng(const RgbaImage& image) const override { return codec_.encodePng(image); }

    mutable std::optional<ImageCodecError> lastFailure;

private:
    Decoded noted(Decoded decoded) const {
        const auto* failure = std::get_if<ImageCodecError>(&decoded);
        lastFailure = failure ? std::optional(*failure) : std::nullopt;
        return decoded;
    }
    LinuxImageCodec codec_;
};

TEST_F(FolderImageLibraryTest, PicturesClaimingMoreThanTheLibraryTakesAreTurnedAwayForTheirSizeAlone) {
    // Headers without their data: a size that got past the library's limits
    // would be found to have nothing to decode instead, before a pixel
    // buffer was made for it.
    struct Case {
        const char* name;
        Bytes bytes;
        ImageCodecError why;
    };
    const Case cases[] = {
        {"a JPEG claiming 30000 x 30000", test::jpegHeaderClaiming(30000, 30000), ImageCodecError::tooLarge},
        {"a PNG claiming 30000 x 30000", test::pngClaiming(30000, 30000), ImageCodecError::tooLarge},
        {"a JPEG claiming 3000 x 3000", test::jpegHeaderClaiming(3000, 3000), ImageCodecError::notAnImage},
        {"a PNG claiming 3000 x 3000", test::pngClaiming(3000, 3000), ImageCodecError::notAnImage},
    };
    const WatchedCodec watched;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { FolderImageLibrary::normalized(watched, c.bytes); }), LibraryError::invalidImage);
        EXPECT_EQ(watched.lastFailure, c.why);
    }
}

TEST_F(FolderImageLibraryTest, AFullLibraryRefusesBeforeLookingAtTheData) {
    // Index files of 100 entries each, as a library that has filled up.
    fs::create_directories(folder);
    Json images = Json::array();
    Json projects = Json::array();
    for (int i = 0; i < 100; ++i) {
        images.push_back(Json{{"id", crypto::uuidString()}, {"name", "Image " + std::to_string(i)}});
        projects.push_back(Json{{"id", crypto::uuidString()}, {"name", "Project " + std::to_string(i)}});
    }
    test::writeFile(folder / "images.json", json::dump(images));
    test::writeFile(folder / "projects.json", json::dump(projects));
    auto library = open();
    const auto before = snapshot(folder);
    EXPECT_EQ(failureOf([&] { library->add(test::bytesOf("not even a picture"), "x"); }), LibraryError::full);
    EXPECT_EQ(failureOf([&] { library->saveProject(SavedProject{}, "x"); }), LibraryError::full);
    EXPECT_EQ(snapshot(folder), before);

    // Deleting one makes room for one.
    library->deleteImage(images[0]["id"].get<std::string>());
    EXPECT_NO_THROW(library->add(jpegOf(quarters(32, 32)), "Room"));
}

TEST_F(FolderImageLibraryTest, NamesAreCutAndTrimmedAsTheOperationAsks) {
    const std::string hundred(100, 'n');
    const std::string flags =
        std::string(79, 'a') + "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" + "zz";  // a flag: one character
    struct Case {
        const char* name;
        std::string given;
        std::string added;
        std::string renamed;
        std::string project;
    };
    const Case cases[] = {
        {"only spaces", "   ", "Saved image", "Saved image", "   "},
        {"empty", "", "Saved image", "Saved image", "Saved project"},
        {"leading spaces and a line break", "  Map\n", "  Map\n", "Map", "  Map\n"},
        {"100 characters", hundred, hundred.substr(0, 80), hundred.substr(0, 80), hundred.substr(0, 80)},
        {"a flag as the 80th character", flags, flags.substr(0, 79 + 8), flags.substr(0, 79 + 8),
         flags.substr(0, 79 + 8)},
        {"no-break spaces around", "\xC2\xA0Plan\xC2\xA0", "\xC2\xA0Plan\xC2\xA0", "Plan", "\xC2\xA0Plan\xC2\xA0"},
    };
    auto library = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LibraryEntry image = library->add(jpegOf(quarters(16, 16)), c.given);
        EXPECT_EQ(image.name, c.added);
        EXPECT_EQ(library->images().front().name, c.added);
        library->renameImage(image.id, c.given);
        EXPECT_EQ(library->images().front().name, c.renamed);
        EXPECT_EQ(library->saveProject(SavedProject{}, c.given).name, c.project);
        EXPECT_EQ(open()->projects().front().name, c.project);
    }
}

TEST_F(FolderImageLibraryTest, ProjectsComeBackAsSavedWithTheirPlacedImageWhileItIsThere) {
    auto library = open();
    const LibraryEntry image = library->add(jpegOf(quarters(64, 64)), "Backdrop");
    SavedProject project;
    project.board = "dark";
    ImagePlacement placed;
    placed.id = image.id;
    placed.zoom = 1.5;
    project.image = placed;
    const LibraryEntry saved = library->saveProject(project, "Lesson");
    EXPECT_EQ(library->projects(), std::vector<LibraryEntry>{saved});

    SavedProject loaded = open()->loadProject(saved.id);
    EXPECT_EQ(toJson(loaded), toJson(project));

    library->deleteImage(image.id);
    loaded = library->loadProject(saved.id);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.board, "dark");

    // A file written by a later version, and one that is no project at all.
    SavedProject later;
    later.version = 2;
    const LibraryEntry newer = library->saveProject(later, "Newer");
    EXPECT_EQ(failureOf([&] { library->loadProject(newer.id); }), LibraryError::invalidProject);
    test::writeFile(folder / (newer.id + ".vellora"), "{\"version\": 1, \"strokes\": 7}");
    EXPECT_EQ(failureOf([&] { library->loadProject(newer.id); }), LibraryError::invalidProject);

    library->deleteProject(saved.id);
    EXPECT_FALSE(fs::exists(folder / (saved.id + ".vellora")));
    EXPECT_EQ(failureOf([&] { library->loadProject(saved.id); }), LibraryError::missing);
}

TEST_F(FolderImageLibraryTest, ADamagedIndexKeepsTheLibraryClosedAndTouchesNothing) {
    const std::string id = crypto::uuidString();
    const char* indexes[] = {"images.json", "projects.json"};
    const std::string contents[] = {
        "",
        "not json",
        "[{\"id\": \"" + id + "\", \"name\": \"A\"},",
        "{\"id\": \"" + id + "\", \"name\": \"A\"}",
        "[{\"id\": \"" + id + "\"}]",
        "[{\"id\": \"" + id + "\", \"name\": 7}]",
        "[\"" + id + "\"]",
    };
    for (const char* index : indexes) {
        for (const std::string& content : contents) {
            SCOPED_TRACE(std::string(index) + ": " + content);
            fs::remove_all(folder);
            fs::create_directories(folder);
            test::writeFile(folder / index, content);
            test::writeFile(folder / (id + ".png"), "kept");
            const auto before = snapshot(folder);
            EXPECT_THROW(open(), std::runtime_error);
            EXPECT_EQ(snapshot(folder), before);
        }
    }
}

TEST_F(FolderImageLibraryTest, IdsReachTheDiskOnlyAsListedUuids) {
    // Hand-edited indexes that list an id which is a path beside the
    // library's folder, and an image whose file is gone.
    fs::create_directories(folder);
    const fs::path beside = folder.parent_path();
    test::writeFile(beside / "outside.png", "secret");
    test::writeFile(beside / "outside.vellora", "{\"version\": 1}");
    const std::string gone = crypto::uuidString();
    const std::string escaping = "../outside";
    test::writeFile(
        folder / "images.json",
        json::dump(Json::array({Json{{"id", escaping}, {"name", "Path"}}, Json{{"id", gone}, {"name", "Gone"}}})));
    test::writeFile(folder / "projects.json", json::dump(Json::array({Json{{"id", escaping}, {"name", "Path"}}})));
    auto library = open();
    EXPECT_EQ(library->images(), (std::vector<LibraryEntry>{{gone, "Gone"}}));
    EXPECT_TRUE(library->projects().empty());

    EXPECT_EQ(failureOf([&] { library->data(escaping); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->deleteImage(escaping); }), LibraryError::missing);
    EXPECT_FALSE(library->thumbnail(escaping, 120));
    EXPECT_EQ(failureOf([&] { library->loadProject(escaping); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->readProject(escaping); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->deleteProject(escaping); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->renameProject(escaping, "x"); }), LibraryError::missing);
    EXPECT_EQ(test::readFile(beside / "outside.png"), "secret");
    EXPECT_EQ(test::readFile(beside / "outside.vellora"), "{\"version\": 1}");

    EXPECT_EQ(failureOf([&] { library->data(gone); }), LibraryError::missing);
    EXPECT_FALSE(library->thumbnail(gone, 120));
    library->deleteImage(gone);
    EXPECT_TRUE(library->images().empty());

    const std::string unknown = crypto::uuidString();
    EXPECT_EQ(failureOf([&] { library->data(unknown); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->renameImage(unknown, "x"); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->deleteProject(unknown); }), LibraryError::missing);
    EXPECT_EQ(failureOf([&] { library->renameProject(unknown, "x"); }), LibraryError::missing);

    for (const char* id : {"", "0000000-0000-0000-0000-0000000000000", "00000000-0000-0000-0000-00000000000G",
                           "00000000_0000-0000-0000-000000000000", "{00000000-0000-0000-0000-000000000000}"})
        EXPECT_FALSE(FolderImageLibrary::isUuid(id)) << id;
    EXPECT_TRUE(FolderImageLibrary::isUuid("0a1B2c3D-4e5F-6a7B-8c9D-0e1F2a3B4c5D"));
}

TEST_F(FolderImageLibraryTest, AnIndexListsOnlyLibraryIdsAndNoMoreThanTheLibraryHolds) {
    // Tens of thousands of ids that are paths among more UUIDs than the
    // library ever lists; newest first, so the first hundred UUIDs count.
    fs::create_directories(folder);
    Json images = Json::array({Json{{"id", "/etc/passwd"}, {"name", "Root"}}});
    std::vector<LibraryEntry> kept;
    for (int i = 0; i < 60'000; ++i) {
        images.push_back(Json{{"id", "../../" + std::to_string(i)}, {"name", "Path"}});
        if (i % 500 == 0) {
            const LibraryEntry entry{crypto::uuidString(), "Image " + std::to_string(i)};
            images.push_back(Json{{"id", entry.id}, {"name", entry.name}});
            if (kept.size() < FolderImageLibrary::maxEntries) kept.push_back(entry);
        }
    }
    for (const char* id : {"", "..", "00000000-0000-0000-0000-000000000000.png"})
        images.push_back(Json{{"id", id}, {"name", "Odd"}});
    ASSERT_EQ(images.size(), 60'124u);
    test::writeFile(folder / "images.json", json::dump(images));
    for (const LibraryEntry& entry : kept) test::writeFile(folder / (entry.id + ".png"), "listed");

    ::testing::internal::CaptureStderr();
    auto library = open();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(library->images(), kept);
    EXPECT_NE(said.find("60024 of the 60124 entries of images.json"), std::string::npos) << said;

    // Full at the library's own count, and every listed entry can go.
    EXPECT_EQ(failureOf([&] { library->add(jpegOf(quarters(16, 16)), "x"); }), LibraryError::full);
    library->deleteImage(kept.front().id);
    library->deleteImage(kept.back().id);
    EXPECT_FALSE(fs::exists(folder / (kept.front().id + ".png")));
    EXPECT_FALSE(fs::exists(folder / (kept.back().id + ".png")));
    const LibraryEntry added = library->add(jpegOf(quarters(16, 16)), "Room");
    std::vector<LibraryEntry> expected(kept.begin() + 1, kept.end() - 1);
    expected.insert(expected.begin(), added);
    EXPECT_EQ(open()->images(), expected);
}

TEST_F(FolderImageLibraryTest, OpeningClearsOnlyTheLibrarysOwnLeftoversAndNoneThroughALink) {
    // Hidden files of the presenter's that merely look like temporaries, and
    // one a cut write of the library left behind.
    const std::vector<std::string> theirs = {".notes.tmp", ".thesis.odt.0123456789abcdef.tmp", ".vellora-notes.tmp",
                                             ".vellora-.0123456789abcdef.tmp"};
    const std::string ours = temporaryFileName("images.json");
    struct Case {
        const char* name;
        bool linked;
    };
    const Case cases[] = {{"a folder of its own", false}, {"a link to the presenter's folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        const fs::path target = c.linked ? dir / "data" / "Documents" : folder;
        fs::create_directories(target);
        if (c.linked) {
            fs::create_directories(folder.parent_path());
            fs::create_directory_symlink(target, folder);
        }
        for (const std::string& name : theirs) test::writeFile(target / name, "keep");
        test::writeFile(target / ours, "half");

        auto library = open();
        for (const std::string& name : theirs) EXPECT_EQ(test::readFile(target / name), "keep") << name;
        EXPECT_EQ(fs::exists(target / ours), c.linked);
        // Still a library that works.
        const LibraryEntry entry = library->add(jpegOf(quarters(16, 16)), "Kept");
        EXPECT_TRUE(fs::exists(target / (entry.id + ".png")));
        EXPECT_EQ(open()->images(), std::vector<LibraryEntry>{entry});
    }
}

TEST_F(FolderImageLibraryTest, APictureTheDiskHasNoRoomForLeavesTheIndexAsItWas) {
    // The writer may write no file beyond 4096 bytes: the index fits, the
    // picture it adds does not.
    auto library = open();
    library->add(jpegOf(quarters(16, 16)), "Small");
    library.reset();
    const auto before = snapshot(folder);
    ASSERT_LT(before.at("images.json").size(), 4096u);

    test::ChildProcess writer(LIBRARY_WRITER, {"--file-size-limit", "4096", folder.string(), "1"});
    ASSERT_GT(writer.pid(), 0);
    EXPECT_EQ(writer.waitExit(60), 3) << writer.err();
    EXPECT_EQ(writer.err(), std::string(userText(LibraryError::noSpace)) + "\n");
    EXPECT_EQ(snapshot(folder), before);
}

// One system call of an strace log line: its name, its arguments as written,
// and its result.
struct TracedCall {
    std::string name;
    std::vector<std::string> strings;
    std::string firstArgument;
    std::string result;
};

std::optional<TracedCall> tracedCall(const std::string& line) {
    static const std::regex call(R"(^(\w+)\(([^,)]*)(.*)\)\s+=\s+(-?\d+))");
    static const std::regex quoted(R"re("([^"]*)")re");
    std::smatch match;
    if (!std::regex_search(line, match, call)) return std::nullopt;
    TracedCall traced{match[1], {}, match[2], match[4]};
    const std::string arguments = match[2].str() + match[3].str();
    for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), quoted); it != std::sregex_iterator(); ++it)
        traced.strings.push_back((*it)[1]);
    return traced;
}

TEST_F(FolderImageLibraryTest, EveryFileReachesTheDiskBeforeItIsRenamedIntoPlace) {
#ifndef STRACE_PROGRAM
    GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
#else
    // The writer's own system calls: each temporary file must be flushed
    // after its last write and before the rename that puts it in place.
    const fs::path log = dir / "calls.txt";
    {
        test::ChildProcess traced(
            STRACE_PROGRAM,
            {"-s", "0", "-o", log.string(), "-e", "trace=openat,write,fsync,fdatasync,close,rename,renameat,renameat2",
             LIBRARY_WRITER, folder.string(), "8"},
            // A sanitizer build's leak check cannot run
            // under ptrace and would end the writer.
            {"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_GT(traced.pid(), 0);
        ASSERT_EQ(traced.waitExit(120), 0) << traced.err();
    }
    std::map<std::string, std::string> openFiles;  // descriptor to name
    std::set<std::string> flushed;
    std::size_t renames = 0;
    std::istringstream lines(test::readFile(log));
    for (std::string line; std::getline(lines, line);) {
        const std::optional<TracedCall> call = tracedCall(line);
        if (!call) continue;
        if (call->name == "openat" && !call->strings.empty() && call->result != "-1") {
            openFiles[call->result] = call->strings.front();
        } else if (call->name == "write") {
            flushed.erase(openFiles[call->firstArgument]);
        } else if (call->name == "fsync" || call->name == "fdatasync") {
            if (call->result == "0") flushed.insert(openFiles[call->firstArgument]);
        } else if (call->name == "close") {
            openFiles.erase(call->firstArgument);
        } else if (call->name.starts_with("rename") && call->strings.size() == 2 &&
                   isTemporaryFileName(call->strings[0])) {
            ++renames;
            EXPECT_TRUE(flushed.contains(call->strings[0])) << line;
        }
    }
    // Eight changes: two pictures, two projects and two renames of each
    // kind, every one with its index.
    EXPECT_GE(renames, 10u);
#endif
}

TEST_F(FolderImageLibraryTest, TheLastImageReadIsServedWithoutTheDiskUntilItIsDeleted) {
    auto library = open();
    const LibraryEntry entry = library->add(jpegOf(quarters(64, 64)), "Cached");
    const Bytes bytes = library->data(entry.id);
    fs::remove(folder / (entry.id + ".png"));
    EXPECT_EQ(library->data(entry.id), bytes);

    library->deleteImage(entry.id);
    EXPECT_EQ(failureOf([&] { library->data(entry.id); }), LibraryError::missing);

    // A listed file that no longer decodes is refused, and not kept.
    const LibraryEntry other = library->add(jpegOf(quarters(64, 64)), "Broken");
    test::writeFile(folder / (other.id + ".png"), "not a png");
    EXPECT_EQ(failureOf([&] { library->data(other.id); }), LibraryError::invalidImage);
}

TEST_F(FolderImageLibraryTest, ThumbnailsFitTheirSizeAndNeverThrow) {
    auto library = open();
    const LibraryEntry entry = library->add(jpegOf(quarters(800, 400)), "Wide");
    const std::optional<Bytes> thumbnail = library->thumbnail(entry.id, 120);
    ASSERT_TRUE(thumbnail);
    const RgbaImage small = decoded(*thumbnail);
    EXPECT_EQ(small.width, 120);
    EXPECT_EQ(small.height, 60);
    EXPECT_FALSE(library->thumbnail(entry.id, 0));
    EXPECT_FALSE(library->thumbnail(crypto::uuidString(), 120));
    EXPECT_EQ(decoded(*library->thumbnail(entry.id, 5000)).width, 800);
}

TEST_F(FolderImageLibraryTest, AFailedIndexWriteChangesNothingInMemory) {
    auto library = open();
    const LibraryEntry kept = library->add(jpegOf(quarters(32, 32)), "Kept");
    const LibraryEntry project = library->saveProject(SavedProject{}, "Plan");
    // An index that cannot be replaced: a folder holding its name.
    for (const char* index : {"images.json", "projects.json"}) {
        fs::remove(folder / index);
        fs::create_directory(folder / index);
        test::writeFile(folder / index / "blocker", "");
    }
    const auto before = library->images();
    EXPECT_THROW(library->add(jpegOf(quarters(32, 32)), "Lost"), std::runtime_error);
    EXPECT_THROW(library->renameImage(kept.id, "Renamed"), std::runtime_error);
    EXPECT_THROW(library->deleteImage(kept.id), std::runtime_error);
    EXPECT_THROW(library->saveProject(SavedProject{}, "Lost"), std::runtime_error);
    EXPECT_THROW(library->deleteProject(project.id), std::runtime_error);
    EXPECT_EQ(library->images(), before);
    EXPECT_EQ(library->projects(), std::vector<LibraryEntry>{project});
    EXPECT_TRUE(fs::exists(folder / (kept.id + ".png")));
    EXPECT_TRUE(fs::exists(folder / (project.id + ".vellora")));
}

TEST_F(FolderImageLibraryTest, AWriterKilledAtAnyPointLeavesAReadableLibrary) {
    // The writer adds, saves, renames and deletes without pause; each round
    // kills it after a different number of finished changes, so the kills
    // land at many points inside a write.
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            test::ChildProcess writer(LIBRARY_WRITER, {folder.string()});
            ASSERT_GT(writer.pid(), 0);
            ASSERT_TRUE(writer.waitForLines(static_cast<std::size_t>(1 + round % 7), 30)) << writer.err();
            ::kill(writer.pid(), SIGKILL);
            ASSERT_TRUE(writer.waitExit(30));
        }
        auto library = open();
        for (const LibraryEntry& image : library->images()) EXPECT_NO_THROW(library->data(image.id)) << image.id;
        for (const LibraryEntry& project : library->projects())
            EXPECT_NO_THROW(library->loadProject(project.id)) << project.id;
        // What a cut write left behind is cleared when the library opens.
        for (const auto& item : fs::directory_iterator(folder))
            EXPECT_NE(item.path().filename().string().front(), '.') << item.path();
    }
}

TEST_F(FolderImageLibraryTest, TheDefaultFolderFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    EXPECT_EQ(FolderImageLibrary::defaultFolder(), dir / "share" / "vellora" / "library");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        EXPECT_EQ(FolderImageLibrary::defaultFolder(), fs::path(home) / ".local" / "share" / "vellora" / "library");
    }
    if (previous) {
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
}  // namespace vel
