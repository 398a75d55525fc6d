#include "ui/main/qt/MainWindowHost.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickImageProvider>
#include <QScreen>
#include <QUrl>

#include "app/PairingController.h"
#include "base/Settings.h"
#include "ui/kit/qml/QmlKit.h"
#include "ui/main/Footer.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/main/qt/MainWindowModel.h"
#include "ui/main/qt/SavedWindowPlace.h"

namespace vel::ui {

namespace {

// "image://qr/<percent-encoded text>": the text's QR code, module-sharp, dark
// on white. The encoder is stateless, so the provider may run on any thread.
class QrImageProvider : public QQuickImageProvider {
public:
    explicit QrImageProvider(std::shared_ptr<QrEncoder> qr) : QQuickImageProvider(Image), qr_(std::move(qr)) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
        const QByteArray text = QUrl::fromPercentEncoding(id.toLatin1()).toUtf8();
        const auto code =
            qr_ ? qr_->image(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))) : std::nullopt;
        if (!code || code->width <= 0) return {};
        QImage modules(code->width, code->width, QImage::Format_Grayscale8);
        for (int y = 0; y < code->width; ++y) {
            uchar* line = modules.scanLine(y);
            for (int x = 0; x < code->width; ++x) line[x] = code->dark(x, y) ? 0 : 255;
        }
        // Whole pixels per module where the requested size allows it.
        const int side = requested.isValid() ? std::max(requested.width(), requested.height()) : code->width;
        const int factor = std::max(1, side / code->width);
        QImage out =
            modules.scaled(code->width * factor, code->width * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (size) *size = out.size();
        return out;
    }

private:
    std::shared_ptr<QrEncoder> qr_;
};

// Hears the presenter close the window (its close button, or Close), which
// a hide by the program is not.
class CloseWatch final : public QObject {
public:
    explicit CloseWatch(std::function<void()> closed) : closed_(std::move(closed)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) closed_();
        return false;
    }

private:
    std::function<void()> closed_;
};

}  // namespace

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, MainWindowModel& model, std::shared_ptr<QrEncoder> qr) {
    kit::installKit(engine);
    engine.addImageProvider(QStringLiteral("qr"), new QrImageProvider(std::move(qr)));
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/Main/MainWindow.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

MainWindowHost::MainWindowHost(const std::shared_ptr<Hub>& hub, bool clicksPassTheOverlay) : hub_(hub) {
    actions_ = std::make_unique<LiveHubActions>(*hub);
    const std::weak_ptr<Hub> weak = hub;
    model_ = std::make_unique<MainWindowModel>(
        [weak, clicksPassTheOverlay] {
            const auto strong = weak.lock();
            HubSnapshot snapshot = strong ? snapshotOf(*strong) : HubSnapshot{};
            snapshot.clicksPassTheOverlay = clicksPassTheOverlay;
            return snapshot;
        },
        *actions_,
        [weak](std::int64_t counter) {
            if (const auto strong = weak.lock()) strong->settings().setValue(shortcutTipKey, Json(counter));
        });
    changeToken_ = hub->willChange.subscribe([model = model_.get()] { model->hubChanged(); });
    model_->restoreShortcutTip(shortcutTipFromSetting(hub->settings().value(shortcutTipKey)));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = loadMainWindow(*engine_, *model_, hub->pairingController().qrEncoder());
    // The footer is always in the window: each time the window comes on
    // screen the footer teaches the next shortcut.
    if (!window_) return;
    // The window hides once more while it is destroyed, when it is no longer
    // a Qt Quick window: its place is read through the plain window then.
    QObject::connect(window_, &QWindow::visibleChanged, model_.get(),
                     [this, window = static_cast<QWindow*>(window_.data())](bool visible) {
                         if (visible)
                             model_->footerShown();
                         else
                             saveFrame(*window);
                     });
    closeWatch_ = std::make_unique<CloseWatch>([this] { onClosed(); });
    window_->installEventFilter(closeWatch_.get());
    restoreFrame();
}

MainWindowHost::~MainWindowHost() {
    // Quitting with the window open keeps its place for the next run.
    if (window_ && window_->isVisible()) saveFrame(*window_);
    if (const auto hub = hub_.lock()) hub->willChange.unsubscribe(changeToken_);
    engine_.reset();
}

void MainWindowHost::restoreFrame() {
    const auto hub = hub_.lock();
    const std::optional<std::string> saved =
        hub ? settings::stringValue(hub->settings(), SavedWindowPlace::mainWindowKey) : std::nullopt;
    const std::optional<SavedWindowPlace> frame = saved ? SavedWindowPlace::parse(*saved) : std::nullopt;
    if (frame) {
        std::vector<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
        if (const std::optional<QRect> place = frame->placeAmong(screens)) {
            window_->setGeometry(*place);
            return;
        }
        // Its screen has gone: the size the presenter chose, in the middle.
        window_->resize(frame->window.size());
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect place(QPoint(0, 0), window_->size().boundedTo(primary->availableGeometry().size()));
        place.moveCenter(primary->availableGeometry().center());
        window_->setGeometry(place);
    }
}

void MainWindowHost::saveFrame(const QWindow& window) {
    const auto hub = hub_.lock();
    const QScreen* screen = window.screen();
    if (!hub || !screen) return;
    const SavedWindowPlace frame{window.geometry(), screen->geometry()};
    hub->settings().setValue(SavedWindowPlace::mainWindowKey, Json(frame.text()));
}

Hook<MainWindowModel, const MenuItem&>& MainWindowHost::onMenuChosen() {
    return model_->onMenuChosen;
}

void MainWindowHost::show() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

}  // namespace vel::ui
