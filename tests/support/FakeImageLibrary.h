#pragma once

// A library folder held in memory with the real one's refusals: images over
// 20 MB, anything but PNG or JPEG, a full shelf, a project of another format
// version; a placed image that left the library is dropped from a loaded
// project, and unknown ids are missing. A test may also fill the lists and
// files directly, for a library as it was found on disk (an image listed
// whose file is gone, say).

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ports/ImageLibraryPort.h"
#include "base/Crypto.h"

namespace vel::test {

class FakeImageLibrary final : public ImageLibraryPort {
public:
    static constexpr std::size_t limit = 100;

    std::vector<LibraryEntry> images() const override { return imageList; }
    std::vector<LibraryEntry> projects() const override { return projectList; }

    LibraryEntry add(const Bytes& image, std::string_view name) override {
        if (image.size() > 20'000'000) throw LibraryFailure(LibraryError::tooLarge);
        const bool png = image.size() > 8 && image[0] == 0x89 && image[1] == 'P';
        const bool jpeg = image.size() > 3 && image[0] == 0xFF && image[1] == 0xD8;
        if (!png && !jpeg) throw LibraryFailure(LibraryError::invalidImage);
        if (imageList.size() >= limit) throw LibraryFailure(LibraryError::full);
        LibraryEntry entry{crypto::uuidString(), cleaned(name)};
        imageList.push_back(entry);
        files[entry.id] = image;
        return entry;
    }
    Bytes data(std::string_view id) const override {
        ++reads;
        auto it = files.find(std::string(id));
        if (it == files.end()) throw LibraryFailure(LibraryError::missing);
        return it->second;
    }
    LibraryEntry saveProject(const SavedProject& project, std::string_view name) override {
        if (projectList.size() >= limit) throw LibraryFailure(LibraryError::full);
        LibraryEntry entry{crypto::uuidString(), cleaned(name)};
        projectList.push_back(entry);
        saved[entry.id] = project;
        return entry;
    }
    SavedProject loadProject(std::string_view id) override {
        auto it = saved.find(std::string(id));
        if (it == saved.end()) throw LibraryFailure(LibraryError::missing);
        SavedProject project = it->second;
        if (project.version != 1) throw LibraryFailure(LibraryError::invalidProject);
        if (project.image && !files.contains(project.image->id)) project.image.reset();
        return project;
    }
    void deleteImage(std::string_view id) override {
        erase(imageList, id);
        files.erase(std::string(id));
    }
    void deleteProject(std::string_view id) override {
        erase(projectList, id);
        saved.erase(std::string(id));
    }
    void renameImage(std::string_view id, std::string_view name) override { find(imageList, id).name = cleaned(name); }
    void renameProject(std::string_view id, std::string_view name) override {
        find(projectList, id).name = cleaned(name);
    }

    // A project as a file of any format version would hold it, under a new
    // id (returned) or the one given.
    std::string keep(SavedProject project, const std::string& name, std::string id = crypto::uuidString()) {
        projectList.push_back(LibraryEntry{id, name});
        saved[id] = std::move(project);
        return id;
    }
    const SavedProject& savedProject(const std::string& id) const { return saved.at(id); }

    std::vector<LibraryEntry> imageList;
    std::vector<LibraryEntry> projectList;
    std::map<std::string, Bytes> files;
    std::map<std::string, SavedProject> saved;
    // Every read of an image's data, found or not.
    mutable int reads = 0;

private:
    static std::string cleaned(std::string_view name) {
        const auto first = name.find_first_not_of(' ');
        if (first == std::string_view::npos) return "Untitled";
        const auto last = name.find_last_not_of(' ');
        return std::string(name.substr(first, last - first + 1));
    }
    static LibraryEntry& find(std::vector<LibraryEntry>& list, std::string_view id) {
        auto it = std::find_if(list.begin(), list.end(), [&](const LibraryEntry& e) { return e.id == id; });
        if (it == list.end()) throw LibraryFailure(LibraryError::missing);
        return *it;
    }
    static void erase(std::vector<LibraryEntry>& list, std::string_view id) {
        auto it = std::find_if(list.begin(), list.end(), [&](const LibraryEntry& e) { return e.id == id; });
        if (it == list.end()) throw LibraryFailure(LibraryError::missing);
        list.erase(it);
    }
};

}  // namespace vel::test
