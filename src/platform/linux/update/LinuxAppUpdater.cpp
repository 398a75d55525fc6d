#include "platform/linux/update/LinuxAppUpdater.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/linux/update/UpdateInstaller.h"
#include "system/UpdateSignature.h"

namespace vel {

namespace {

using Kind = UpdatePhase::Kind;

UpdatePhase phaseOf(Kind kind) {
    UpdatePhase phase;
    phase.kind = kind;
    return phase;
}

UpdatePhase failedPhase(std::string message) {
    UpdatePhase phase = phaseOf(Kind::failed);
    phase.message = std::move(message);
    return phase;
}

// Whether the package manager's file list of a Vellora package names the
// folder. Only those lists are read: all of them together run to megabytes,
// read at every launch.
bool listedByPackageManager(const std::string& folder, const std::string& lists) {
    DIR* dir = ::opendir(lists.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name.rfind("vellora", 0) != 0 || name.size() < 5 || name.compare(name.size() - 5, 5, ".list") != 0)
            continue;
        std::ifstream file(lists + "/" + name);
        for (std::string line; !found && std::getline(file, line);) found = line == folder;
    }
    ::closedir(dir);
    return found;
}

}  // namespace

LinuxAppUpdater::LinuxAppUpdater(MainQueue& queue, Settings& settings, std::shared_ptr<SerialQueue> work,
                                 Options options)
    : queue_(queue), settings_(settings), work_(std::move(work)), options_(std::move(options)) {
    bundle_ = BundleInfo::read(options_.installFolder);
    automatic_ = !settings::boolValue(settings_, automaticOffKey).value_or(false);
}

LinuxAppUpdater::~LinuxAppUpdater() {
    *alive_ = false;
    queue_.cancel(firstCheck_);
    queue_.cancel(timer_);
}

bool LinuxAppUpdater::canUpdateItself(const std::string& folder, const std::string& packageLists) {
    const auto info = BundleInfo::read(folder);
    if (!info || info->identifier != BundleInfo::productIdentifier || info->build < 1) return false;
    if (folder.rfind("/usr/", 0) == 0 && folder.rfind("/usr/local/", 0) != 0) return false;
    if (listedByPackageManager(folder, packageLists)) return false;
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    return ::access(folder.c_str(), W_OK) == 0 && ::access(parent.c_str(), W_OK) == 0;
}

bool LinuxAppUpdater::updatable() const {
    if (!updatable_) updatable_ = canUpdateItself(options_.installFolder, options_.packageLists);
    return *updatable_;
}

std::string LinuxAppUpdater::versionLabel() const {
    return bundle_ ? bundle_->versionLabel() : BundleInfo{}.versionLabel();
}

void LinuxAppUpdater::setAutomatic(bool on) {
    automatic_ = on;
    settings_.setValue(automaticOffKey, Json(!on));
    onChange();
}

void LinuxAppUpdater::setPhase(UpdatePhase phase) {
    if (phase.kind != Kind::available) offered_.reset();
    phase_ = std::move(phase);
    onChange();
}

void LinuxAppUpdater::start() {
    if (started_ || !updatable()) return;
    started_ = true;
    firstCheck_ = queue_.postAfter(firstCheckDelay, [this] {
        firstCheck_ = 0;
        automaticCheck();
    });
    timer_ = queue_.repeating(checkInterval, [this] { automaticCheck(); });
}

void LinuxAppUpdater::automaticCheck() {
    if (automatic_ && phase_.kind == Kind::idle) check(false);
}

void LinuxAppUpdater::check(bool userInitiated) {
    if (phase_.kind == Kind::checking || phase_.kind == Kind::downloading || phase_.kind == Kind::installing) return;
    if (!updatable()) {
        if (userInitiated) setPhase(failedPhase(cannotUpdateItselfText()));
        return;
    }
    setPhase(phaseOf(Kind::checking));
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    MainQueue& queue = queue_;
    work_->async([alive, &queue, https = options_.https, userInitiated, this] {
        std::string body;
        const FetchOutcome outcome = httpsGet(
            std::string(UpdateManifest::manifestURL), https, manifestTimeout, UpdateManifest::maxBodyBytes,
            [&body](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            },
            [alive] { return !*alive; });
        if (!*alive) return;
        queue.post([alive, this, userInitiated, outcome, body = std::move(body)] {
            if (*alive) checkDone(userInitiated, outcome, body);
        });
    });
}

void LinuxAppUpdater::checkDone(bool userInitiated, FetchOutcome outcome, const std::string& body) {
    const auto manifest = outcome == FetchOutcome::ok ? UpdateManifest::parse(body) : std::nullopt;
    if (!manifest) {
        // A body that arrived whole, or past the size cap, reached the host:
        // the connection is not what went wrong.
        const bool arrived = outcome == FetchOutcome::ok || outcome == FetchOutcome::tooLarge;
        setPhase(userInitiated ? failedPhase(userText(arrived ? UpdateError::badManifest : UpdateError::offline))
                               : phaseOf(Kind::idle));
        return;
    }
    if (manifest->build > currentBuild() && supportsSystem(manifest->minimumSystemVersion, options_.system)) {
        UpdatePhase phase = phaseOf(Kind::available);
        phase.version = manifest->version;
        phase.build = manifest->build;
        phase.notes = manifest->notes;
        setPhase(std::move(phase));
        offered_ = manifest;
        return;
    }
    setPhase(phaseOf(userInitiated ? Kind::upToDate : Kind::idle));
}

void LinuxAppUpdater::dismiss() {
    if (phase_.kind == Kind::available || phase_.kind == Kind::upToDate || phase_.kind == Kind::failed)
        setPhase(phaseOf(Kind::idle));
}

void LinuxAppUpdater::install() {
    if (phase_.kind != Kind::available || !offered_) return;
    UpdateInstall request;
    request.manifest = *offered_;
    request.installFolder = options_.installFolder;
    request.currentBuild = currentBuild();
    request.keys = update_signature::releaseKeys(settings_);
    request.limits = options_.limits;
    request.checkInstalled = options_.checkInstalled;
    setPhase(phaseOf(Kind::downloading));

    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    MainQueue& queue = queue_;
    work_->async([alive, &queue, this, request = std::move(request), https = options_.https,
                  temporary = options_.temporaryFolder]() mutable {
        const auto report = [alive, &queue, this](std::optional<UpdateError> error) {
            queue.post([alive, this, error] {
                if (*alive) installDone(error);
            });
        };
        // A private folder: nobody else may swap the file between the check
        // and the unpacking.
        std::string folder = temporary + "/VelloraUpdate-XXXXXX";
        if (!::mkdtemp(folder.data())) return report(UpdateError::badDownload);
        const std::string path = folder + "/update.zip";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const FetchOutcome outcome = httpsGet(
            request.manifest.url, https, downloadTimeout, static_cast<std::uint64_t>(request.manifest.bytes),
            [&file](const char* data, std::size_t size) {
                file.write(data, static_cast<std::streamsize>(size));
                return static_cast<bool>(file);
            },
            [alive] { return !*alive; });
        file.close();
        std::optional<UpdateError> error;
        if (outcome != FetchOutcome::ok || !file) {
            error = UpdateError::badDownload;
        } else {
            queue.post([alive, this] {
                if (*alive && phase_.kind == Kind::downloading) setPhase(phaseOf(Kind::installing));
            });
            request.archivePath = path;
            error = installUpdate(request);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        report(error);
    });
}

void LinuxAppUpdater::installDone(std::optional<UpdateError> error) {
    if (error) {
        setPhase(failedPhase(userText(*error)));
        return;
    }
    // The phase stays at installing until the process ends.
    if (phase_.kind != Kind::installing) setPhase(phaseOf(Kind::installing));
    onRelaunch(options_.installFolder + "/" + std::string(BundleInfo::programName));
}

}  // namespace vel
