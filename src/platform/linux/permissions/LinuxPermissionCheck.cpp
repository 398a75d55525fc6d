#include "platform/linux/permissions/LinuxPermissionCheck.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/linux/a11y/AccessibilityLauncher.h"
#include "system/BundleInfo.h"
#include "system/CopySignature.h"

namespace vel {

namespace {

namespace fs = std::filesystem;

// Calls to the accessibility bus's launcher; it may first have to start the
// bus itself.
constexpr int launcherTimeoutMs = 5000;
// /proc is not read past this many entries.
constexpr std::size_t maxProcesses = 65536;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

struct LinuxPermissionCheck::Found {
    bool accessibility = false;
    bool screenRecording = false;
    std::map<std::string, AutomationStatus> automation;
    installed_copies::Found copies;
};

// The lookups, on the work queue only. The connections are kept between
// lookups and made again once they broke.
struct LinuxPermissionCheck::Probe {
    explicit Probe(Options o) : options(std::move(o)) {}
    ~Probe() {
        if (bus) g_object_unref(bus);
        if (x) xcb_disconnect(x);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    Options options;
    GDBusConnection* bus = nullptr;
    xcb_connection_t* x = nullptr;

    GDBusConnection* session() {
        if (bus && g_dbus_connection_is_closed(bus)) {
            g_object_unref(bus);
            bus = nullptr;
        }
        if (bus) return bus;
        GError* error = nullptr;
        // A connection of our own: the shared one ends the process when the
        // bus goes away.
        gchar* address = options.sessionBus.empty()
                             ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                             : g_strdup(options.sessionBus.c_str());
        if (error) g_clear_error(&error);
        if (!address) return nullptr;
        bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (error) g_clear_error(&error);
        if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
        return bus;
    }

    // The switch is on and the bus it stands for answers with its address.
    bool accessibilityBus() {
        GDBusConnection* connection = session();
        return a11y_launcher::switchedOn(connection, launcherTimeoutMs) &&
               a11y_launcher::busAddress(connection, launcherTimeoutMs, 4096).has_value();
    }

    xcb_connection_t* display() {
        if (x && xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
        if (x) return x;
        x = xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
        return x;
    }

    struct Screen {
        bool xtest = false;
        bool readable = false;
    };

    Screen screen() {
        Screen out;
        xcb_connection_t* c = display();
        if (!c) return out;
        constexpr const char* xtest = "XTEST";
        xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
            c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(xtest)), xtest), nullptr);
        out.xtest = extension && extension->present;
        std::free(extension);
        const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
        if (roots.rem > 0) {
            // One pixel of the root window: what the capture reads, in the
            // smallest piece.
            xcb_generic_error_t* error = nullptr;
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, roots.data->root, 0, 0, 1, 1, ~0u), &error);
            out.readable = image != nullptr;
            std::free(image);
            std::free(error);
        }
        return out;
    }

    // The executable file names of this user's processes.
    std::vector<std::string> runningPrograms() {
        std::vector<std::string> names;
        std::error_code error;
        fs::directory_iterator it(options.proc, error);
        if (error) return names;
        const uid_t me = ::getuid();
        std::size_t seen = 0;
        for (; it != fs::directory_iterator() && seen < maxProcesses; it.increment(error), ++seen) {
            if (error) break;
            const std::string pid = it->path().filename().string();
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
            struct stat info {};
            if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != me) continue;
            char target[PATH_MAX] = {};
            const ssize_t length = ::readlink((it->path() / "exe").c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            std::string path(target, static_cast<std::size_t>(length));
            // A program replaced on disk while it runs (an upgrade) still runs.
            if (path.ends_with(" (deleted)")) path.resize(path.size() - std::strlen(" (deleted)"));
            names.push_back(fs::path(path).filename().string());
        }
        return names;
    }

    CopyFacts thisCopy() {
        CopyFacts copy;
        copy.path = options.program;
        const std::string folder = fs::path(options.program).parent_path().string();
        if (const auto bundle = BundleInfo::read(folder)) {
            copy.version =
                (bundle->version.empty() ? "?" : bundle->version) + " (" + std::to_string(bundle->build) + ")";
        } else {
            copy.version = (options.builtVersion.empty() ? "?" : options.builtVersion) + " (" +
                           std::to_string(options.builtBuild) + ")";
        }
        const copy_signature::Signer signer = copy_signature::signerOf(options.program, options.releaseKeys);
        copy.signer = signer.signer;
        copy.team = signer.team;
        copy.kind = copy_signature::kindOf(signer.signer);
        return copy;
    }

    Found lookup() {
        Found found;
        const Screen s = screen();
        found.accessibility = s.xtest && accessibilityBus();
        found.screenRecording = s.readable && !options.wayland;
        const std::vector<std::string> running = runningPrograms();
        for (const Target& target : options.targets) {
            bool runs = false;
            for (const std::string& program : target.programs)
                runs = runs || std::find(running.begin(), running.end(), program) != running.end();
            found.automation[target.name] = runs ? AutomationStatus::allowed : AutomationStatus::notRunning;
        }
        found.copies = installed_copies::find(options.copies);
        return found;
    }
};

LinuxPermissionCheck::Options LinuxPermissionCheck::fromEnvironment(std::string program, const BundleInfo& built,
                                                                    std::vector<Bytes> releaseKeys,
                                                                    const DesktopSession& session) {
    Options options;
    options.program = std::move(program);
    options.builtVersion = built.version;
    options.builtBuild = built.build;
    options.releaseKeys = std::move(releaseKeys);
    const std::string home = env("HOME");
    std::string dataHome = env("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') dataHome = home + "/.local/share";
    options.copies.folders = installed_copies::Search::applicationFolders(home, dataHome, env("XDG_DATA_DIRS"));
    options.copies.pathFolders = split(env("PATH"), ':');
    options.copies.self = options.program;
    options.copies.places = installed_copies::Places::system("", home, dataHome);
    options.display = session.x11Display;
    options.wayland = session.wayland();
    return options;
}

LinuxPermissionCheck::LinuxPermissionCheck(MainQueue& queue, std::shared_ptr<SerialQueue> work, Options options)
    : queue_(queue), work_(std::move(work)) {
    facts_.copy.path = options.program;
    if (options.wayland) screenChosen_ = options.screenChosen;
    for (const Target& target : options.targets) facts_.targets.push_back(target.name);
    probe_ = std::make_shared<Probe>(std::move(options));
    // The running copy's facts never change; they are read once, early, so
    // they are there when the tab first shows.
    work_->async([this, &queue = queue_, probe = probe_, alive = std::weak_ptr<std::atomic<bool>>(alive_)] {
        queue.post([this, alive, copy = probe->thisCopy()] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            facts_.copy = copy;
            if (changed_) changed_();
        });
    });
}

LinuxPermissionCheck::~LinuxPermissionCheck() {
    *alive_ = false;
    if (timer_) queue_.cancel(timer_);
}

void LinuxPermissionCheck::start(std::function<void()> changed) {
    changed_ = std::move(changed);
    refresh();
    if (timer_) queue_.cancel(timer_);
    timer_ = queue_.repeating(probe_->options.interval, [this] { refresh(); });
}

void LinuxPermissionCheck::stop() {
    if (timer_) queue_.cancel(timer_);
    timer_ = 0;
    // The view no longer looks; a lookup still under way updates the facts
    // without calling anyone.
    changed_ = nullptr;
}

void LinuxPermissionCheck::refresh() {
    // A slow desktop service must not pile lookups up behind it: one at a
    // time, and one more if asked meanwhile.
    if (inFlight_) {
        again_ = true;
        return;
    }
    inFlight_ = true;
    work_->async([this, &queue = queue_, probe = probe_, alive = std::weak_ptr<std::atomic<bool>>(alive_)] {
        Found found = probe->lookup();
        queue.post([this, alive, found = std::move(found)] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            inFlight_ = false;
            publish(found);
            if (again_) {
                again_ = false;
                refresh();
            }
        });
    });
}

void LinuxPermissionCheck::publish(const Found& found) {
    bool changed = false;
    const auto assign = [&changed](auto& field, const auto& value) {
        if (field == value) return;
        field = value;
        changed = true;
    };
    assign(facts_.accessibility, found.accessibility);
    const bool byPortal = static_cast<bool>(screenChosen_);
    assign(facts_.screenRecording, byPortal ? screenChosen_() : found.screenRecording);
    assign(facts_.screenRecordingByPortal, byPortal);
    assign(facts_.automation, found.automation);
    assign(facts_.others, found.copies.others);
    assign(facts_.buildCopies, found.copies.buildCopies);
    if (changed && changed_) changed_();
}

void LinuxPermissionCheck::requestAutomation(const std::string& name) {
    // Linux asks nobody for leave to drive a program: a target that runs is
    // allowed. Looking again is all a request can do.
    for (const std::string& target : facts_.targets)
        if (target == name) {
            refresh();
            return;
        }
}

}  // namespace vel
