#include "ui/main/qt/MainWindowHost.h"

#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickImageProvider>
#include <QUrl>

#include "ui/kit/qml/QmlKit.h"
#include "ui/main/Footer.h"
#include "ui/main/qt/HubAdapter.h"
#include "ui/main/qt/MainWindowModel.h"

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

}  // namespace

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, MainWindowModel& model, std::shared_ptr<QrEncoder> qr) {
    kit::installKit(engine);
    engine.addImageProvider(QStringLiteral("qr"), new QrImageProvider(std::move(qr)));
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vellora/Main/MainWindow.qml")));
    if (engine.rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

MainWindowHost::MainWindowHost(const std::shared_ptr<Hub>& hub) : hub_(hub) {
    actions_ = std::make_unique<LiveHubActions>(*hub);
    const std::weak_ptr<Hub> weak = hub;
    model_ = std::make_unique<MainWindowModel>(
        [weak] {
            const auto strong = weak.lock();
            return strong ? snapshotOf(*strong) : HubSnapshot{};
        },
        *actions_);
    changeToken_ = hub->willChange.subscribe([model = model_.get()] { model->hubChanged(); });
    model_->restoreShortcutTip(shortcutTipFromSetting(hub->settings.value(shortcutTipKey)));
    model_->storeShortcutTip = [weak](std::int64_t counter) {
        if (const auto strong = weak.lock()) strong->settings.setValue(shortcutTipKey, Json(counter));
    };
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = loadMainWindow(*engine_, *model_, hub->pairingController().qr);
    // The footer is always in the window: each time the window comes on
    // screen the footer teaches the next shortcut.
    if (window_)
        QObject::connect(window_, &QWindow::visibleChanged, model_.get(), [model = model_.get()](bool visible) {
            if (visible) model->footerShown();
        });
}

MainWindowHost::~MainWindowHost() {
    if (const auto hub = hub_.lock()) hub->willChange.unsubscribe(changeToken_);
    engine_.reset();
}

void MainWindowHost::setMenuHandler(std::function<void(const MenuItem&)> handler) {
    model_->setMenuHandler(std::move(handler));
}

void MainWindowHost::show() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

}  // namespace vel::ui
