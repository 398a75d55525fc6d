#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ports/AppUpdaterPort.h"
#include "base/Hook.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "base/Settings.h"
#include "platform/linux/update/HttpsFetch.h"
#include "platform/linux/update/UpdateArchive.h"
#include "system/BundleInfo.h"
#include "system/UpdateError.h"
#include "system/UpdateManifest.h"

namespace vel {

// The self-updater of a release folder: checks the manifest on the product
// host, offers a newer build, and installs it in place of the running copy.
// Phases change on the main thread; fetching, verifying and unpacking run on
// the work queue. Main thread only, except where said.
class LinuxAppUpdater final : public AppUpdaterPort {
public:
    struct Options {
        // The running copy's folder: its bundle.json and its program.
        std::string installFolder;
        // The running system's C library version.
        SystemVersion system;
        HttpsOptions https;
        // Where the archive is downloaded (in a private folder of its own).
        std::string temporaryFolder = "/tmp";
        ArchiveLimits limits;
        // A folder the package manager lists its files in; a copy a Vellora
        // package installed is never replaced behind its back.
        std::string packageLists = "/var/lib/dpkg/info";
        // The installed copy's final check (installedCopyIsSound when empty).
        std::function<bool(const std::string& folder, const UpdateManifest&)> checkInstalled;
    };

    static constexpr std::string_view automaticOffKey = "automaticUpdateChecksOff";
    static constexpr double firstCheckDelay = 20;
    static constexpr double checkInterval = 43200;
    static constexpr double manifestTimeout = 15;
    static constexpr double downloadTimeout = 120;

    LinuxAppUpdater(MainQueue& queue, Settings& settings, std::shared_ptr<SerialQueue> work, Options options);
    ~LinuxAppUpdater() override;
    LinuxAppUpdater(const LinuxAppUpdater&) = delete;
    LinuxAppUpdater& operator=(const LinuxAppUpdater&) = delete;

    void start() override;
    UpdatePhase phase() const override { return phase_; }
    std::string versionLabel() const override;
    void install() override;
    void dismiss() override;
    void check(bool userInitiated) override;
    bool updatable() const override;
    bool automatic() const override { return automatic_; }
    void setAutomatic(bool on) override;

    // The update on offer while the phase is available.
    const std::optional<UpdateManifest>& offered() const { return offered_; }
    std::int64_t currentBuild() const { return bundle_ ? bundle_->build : 0; }

    // After every change of phase.
    Hook<LinuxAppUpdater> onChange;
    // The new copy is in place: start it once this process has ended, and
    // quit without asking. The argument is the new program's path.
    Hook<LinuxAppUpdater, const std::string&> onRelaunch;

    // Whether a copy in this folder may replace itself: a release's bundle
    // information, not the package manager's, and the folder and the one
    // holding it writable.
    static bool canUpdateItself(const std::string& folder, const std::string& packageLists);

private:
    void setPhase(UpdatePhase phase);
    void automaticCheck();
    void checkDone(bool userInitiated, FetchOutcome outcome, const std::string& body);
    void installDone(std::optional<UpdateError> error);

    MainQueue& queue_;
    Settings& settings_;
    std::shared_ptr<SerialQueue> work_;
    Options options_;
    std::optional<BundleInfo> bundle_;
    UpdatePhase phase_;
    std::optional<UpdateManifest> offered_;
    bool automatic_ = true;
    mutable std::optional<bool> updatable_;
    bool started_ = false;
    MainQueue::TaskId firstCheck_ = 0;
    MainQueue::TaskId timer_ = 0;
    // Cleared when the updater goes: background work then stops reporting
    // and abandons its transfer.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace vel
