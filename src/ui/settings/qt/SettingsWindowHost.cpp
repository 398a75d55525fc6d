#include "ui/settings/qt/SettingsWindowHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMutexLocker>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickImageProvider>
#include <QScreen>
#include <QThreadPool>
#include <QUrl>

#include "app/ActionLinksController.h"
#include "app/LibraryController.h"
#include "app/ToolbarController.h"
#include "connections/lan/LANPairing.h"
#include "ui/kit/qml/QmlKit.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/settings/qt/SettingsWindowModel.h"

namespace vel::ui::settings {

// ---- Thumbnails ---------------------------------------------------------------------------------

void ThumbnailCache::want(const std::vector<std::string>& ids, const std::function<Bytes(const std::string&)>& read) {
    for (const std::string& id : ids) {
        const QString key = QString::fromStdString(id);
        {
            QMutexLocker lock(&mutex_);
            if (started_.contains(key)) continue;
            started_.insert(key);
        }
        Bytes bytes;
        try {
            bytes = read(id);
        } catch (const std::exception&) {
            continue;
        }
        QPointer<ThumbnailCache> self(this);
        workers_.start([self, key, bytes = std::move(bytes)] {
            QImage image =
                QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
            if (!image.isNull()) image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, key, image] {
                    if (!self || image.isNull()) return;
                    {
                        QMutexLocker lock(&self->mutex_);
                        self->images_.insert(key, image);
                    }
                    emit self->madeOne();
                },
                Qt::QueuedConnection);
        });
    }
}

std::set<std::string> ThumbnailCache::ready() const {
    QMutexLocker lock(&mutex_);
    std::set<std::string> out;
    for (auto it = images_.cbegin(); it != images_.cend(); ++it) out.insert(it.key().toStdString());
    return out;
}

QImage ThumbnailCache::image(const QString& id) const {
    QMutexLocker lock(&mutex_);
    return images_.value(id);
}

namespace {

// "image://thumbnail/<id>": a ready preview, or nothing.
class ThumbnailProvider : public QQuickImageProvider {
public:
    explicit ThumbnailProvider(const ThumbnailCache& cache) : QQuickImageProvider(Image), cache_(cache) {}
    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        QImage image = cache_.image(id);
        if (size) *size = image.size();
        return image;
    }

private:
    const ThumbnailCache& cache_;
};

}  // namespace

// ---- The live hub ----------------------------------------------------------------------------------

SettingsSnapshot settingsSnapshotOf(const Hub& hub, const PermissionFacts& permissions,
                                    const std::set<std::string>& thumbnails) {
    SettingsSnapshot s;
    s.hub = snapshotOf(hub);
    s.fadeTools = hub.model().fadeTools();
    s.timeoutSeconds = hub.model().timeoutSeconds();
    for (std::string_view group : DrawingModel::fadeGroups)
        s.fadeAfter[std::string(group)] = hub.model().fadeAfter(group);
    s.automaticUpdates = hub.updater().automatic();
    s.updatable = hub.updater().updatable();
    if (const auto& library = hub.libraryController().library()) s.libraryProjects = library->projects();
    s.thumbnails = thumbnails;
    if (const auto useCase = hub.toolbarController().currentUseCase()) s.currentUseCase = std::string(*useCase);
    for (const auto& action : ActionLinksController::actions())
        s.actions.push_back(
            {std::string(action.id), std::string(action.title), hub.actionLinks().actionURL(action.id)});
    for (const std::string& url : s.hub.urls)
        if (const auto pairing = LANPairing::parse(url, hub.linkOrigins(), hub.linkPort()))
            s.linkHosts[url] = pairing->host;
    const QLocale locale;
    for (const RememberedDevice& device : s.hub.rememberedDevices) {
        const QDateTime seen = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(device.lastSeen * 1000));
        s.lastSeenTexts[device.id] = (locale.toString(seen.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                      locale.toString(seen.time(), QLocale::ShortFormat))
                                         .toStdString();
    }
    s.permissions = permissions;
    if (!hub.controllerOriginIsBuiltIn()) s.controllerOrigin = hub.linkOrigins().controller;
    return s;
}

QPoint centredPosition(QSize size, std::optional<QRect> owner, QRect available) {
    const QRect over = owner ? *owner : available;
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(over.center());
    // Over a main window near an edge, the whole settings window still shows.
    if (placed.right() > available.right()) placed.moveRight(available.right());
    if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
    if (placed.left() < available.left()) placed.moveLeft(available.left());
    if (placed.top() < available.top()) placed.moveTop(available.top());
    return placed.topLeft();
}

namespace {

// The desktop's program for folders, asked of xdg-mime: whether there is
// one at all (xdg-open would otherwise fail where nobody sees it).
void whenFoldersOpen(std::function<void(bool)> answer) {
    auto* query = new QProcess;
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    QObject::connect(query, &QProcess::finished, query, [query, shared](int code, QProcess::ExitStatus status) {
        const bool found =
            status == QProcess::NormalExit && code == 0 && !query->readAllStandardOutput().trimmed().isEmpty();
        query->deleteLater();
        (*shared)(found);
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [query, shared](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        query->deleteLater();
        (*shared)(false);
    });
    query->start(QStringLiteral("xdg-mime"),
                 {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
}

}  // namespace

void revealInFileManager(const std::string& path, std::function<void()> noFileManager) {
    const QString file = QString::fromStdString(path);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, file, noFileManager] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        // No file manager on the bus: its folder, in whatever opens folders.
        whenFoldersOpen([file, noFileManager](bool found) {
            if (found && QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(file).absolutePath()})) return;
            if (noFileManager) noFileManager();
        });
    });
}

QQuickWindow* loadSettingsWindow(QQmlApplicationEngine& engine, SettingsWindowModel& model,
                                 const ThumbnailCache& thumbnails) {
    kit::installKit(engine);
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(thumbnails));
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/Settings/SettingsWindow.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

class SettingsWindowHost::Services : public SettingsServices {
public:
    Services(std::weak_ptr<Hub> hub, LoginItemPort& loginItem, PermissionCheckPort& permissions,
             const SettingsWindowHost& host)
        : hub_(std::move(hub)), loginItem_(loginItem), permissions_(permissions), host_(host) {}
    LoginItemPort& loginItem() override { return loginItem_; }
    void setAutomaticUpdates(bool on) override {
        if (const auto hub = hub_.lock()) hub->updater().setAutomatic(on);
    }
    void checkForUpdates() override {
        if (const auto hub = hub_.lock()) hub->updater().check(true);
    }
    void reveal(const std::string& path) override {
        revealInFileManager(path, [hub = hub_, path] {
            if (const auto strong = hub.lock())
                strong->showPresenterNotice(Notice::about(Notice::Kind::noFileManager, path));
        });
    }
    void requestAutomation(const std::string& name) override { permissions_.requestAutomation(name); }
    DesktopShortcutsPort* desktopShortcuts() override { return host_.desktopShortcuts_.get(); }
    KeysSession keysSession() const override { return host_.keysSession_; }
    std::string program() const override { return host_.program_; }

private:
    std::weak_ptr<Hub> hub_;
    LoginItemPort& loginItem_;
    PermissionCheckPort& permissions_;
    const SettingsWindowHost& host_;
};

SettingsWindowHost::SettingsWindowHost(const std::shared_ptr<Hub>& hub, std::shared_ptr<LoginItemPort> loginItem,
                                       std::shared_ptr<PermissionCheckPort> permissions)
    : hub_(hub), loginItem_(std::move(loginItem)), permissions_(std::move(permissions)) {}

SettingsWindowHost::~SettingsWindowHost() {
    if (polling_) permissions_->stop();
    if (const auto hub = hub_.lock(); hub && changeToken_) hub->willChange.unsubscribe(changeToken_);
    engine_.reset();
}

void SettingsWindowHost::create() {
    const auto hub = hub_.lock();
    if (!hub || engine_) return;
    actions_ = std::make_unique<LiveHubActions>(*hub);
    services_ = std::make_unique<Services>(hub_, *loginItem_, *permissions_, *this);
    thumbnails_ = std::make_unique<ThumbnailCache>();
    const std::weak_ptr<Hub> weak = hub_;
    model_ = std::make_unique<SettingsWindowModel>(
        [weak, this] {
            const auto strong = weak.lock();
            if (!strong) return SettingsSnapshot{};
            if (const auto& library = strong->libraryController().library();
                library && model_ && model_->view().tab == "library") {
                std::vector<std::string> ids;
                for (const LibraryEntry& image : library->images()) ids.push_back(image.id);
                thumbnails_->want(ids, [library](const std::string& id) { return library->storedData(id); });
            }
            return settingsSnapshotOf(*strong, permissions_->facts(), thumbnails_->ready());
        },
        *actions_, *services_);
    changeToken_ = hub->willChange.subscribe([model = model_.get()] { model->hubChanged(); });
    QObject::connect(thumbnails_.get(), &ThumbnailCache::madeOne, model_.get(), [this] { model_->hubChanged(); });
    QObject::connect(model_.get(), &SettingsWindowModel::pageChanged, model_.get(), [this] { follow(); });
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = loadSettingsWindow(*engine_, *model_, *thumbnails_);
    plainWindow_ = window_.data();
    if (window_) QObject::connect(window_, &QWindow::visibleChanged, model_.get(), [this] { follow(); });
    if (window_) onWindowMade(*window_);
}

// The permission checker polls only while its tab is on screen.
void SettingsWindowHost::follow() {
    // Read through the plain window: it hides once more while it is
    // destroyed, when it is no longer a Qt Quick window.
    const bool wanted =
        plainWindow_ && plainWindow_->isVisible() && model_ && model_->page() == QLatin1String("permissions");
    if (wanted == polling_) return;
    polling_ = wanted;
    if (wanted)
        permissions_->start([this] { model_->hubChanged(); });
    else
        permissions_->stop();
}

void SettingsWindowHost::show() {
    create();
    if (!window_) return;
    // Placed each time it comes back, so it opens where the presenter looks;
    // a window already open stays where they put it.
    if (!window_->isVisible()) {
        const bool over = owner_ && owner_->isVisible();
        QScreen* screen = over ? owner_->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            window_->setScreen(screen);
            window_->setFramePosition(centredPosition(
                window_->frameGeometry().size(), over ? std::optional<QRect>(owner_->frameGeometry()) : std::nullopt,
                screen->availableGeometry()));
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    follow();
}

void SettingsWindowHost::open(const std::string& tab) {
    create();
    if (model_) model_->reset(tab);
    show();
}

}  // namespace vel::ui::settings
