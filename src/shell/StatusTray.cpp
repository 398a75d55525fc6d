#include "shell/StatusTray.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <string_view>

#include "app/ConnectionsController.h"
#include "app/Hub.h"
#include "app/SlidesController.h"
#include "app/StaticFiles.h"
#include "shell/AppMenus.h"
#include "shell/RequestWindows.h"

namespace vel {
namespace {

constexpr int iconSize = 44;
constexpr std::string_view iconResource = "Branding/apple-touch-icon.png";

std::unique_ptr<QImage> loadBaseImage() {
    for (const EmbeddedResource& resource : embeddedResources()) {
        if (resource.name != iconResource) continue;
        auto image = std::make_unique<QImage>();
        if (!image->loadFromData(resource.bytes.data(), static_cast<int>(resource.bytes.size()), "PNG")) return nullptr;
        *image = image->scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<StatusTray> StatusTray::create(std::shared_ptr<Hub> hub, std::function<void()> quit,
                                               std::function<void()> show, std::function<void()> showSettings) {
    if (!hub || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::unique_ptr<StatusTray>(
        new StatusTray(std::move(hub), std::move(quit), std::move(show), std::move(showSettings)));
}

StatusTray::StatusTray(std::shared_ptr<Hub> hub, std::function<void()> quit, std::function<void()> showWindow,
                       std::function<void()> showSettings)
    : hub_(hub),
      quit_(std::move(quit)),
      show_(std::move(showWindow)),
      icon_(std::make_unique<QSystemTrayIcon>()),
      menu_(std::make_unique<QMenu>()),
      base_(loadBaseImage()),
      requests_(std::make_unique<RequestWindows>(hub)) {
    AppMenus::Hooks hooks;
    hooks.quit = quit_;
    hooks.show = show_;
    hooks.showSettings = std::move(showSettings);
    // The device's own window, with its code to compare, takes the answer;
    // it also serves a desktop without a main window or notification server.
    hooks.approveFromMenu = [this](const std::string& id) { requests_->open(id); };
    menus_ = std::make_unique<AppMenus>(hub, std::move(hooks));
    // Rebuilt on every opening, so it always lists the hub's current state.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { rebuildMenu(); });
    icon_->setContextMenu(menu_.get());
    // A click on the icon is the quickest way back to the main window; the
    // menu stays on the other button.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && show_)
                             show_();
                     });
    requestsToken_ = hub->onRequestsChanged.listen([this] { update(); });
    // The dot follows the slides remote going live and back.
    slidesToken_ = hub->slidesController().onSlidesChanged.listen([this] { update(); });
    // The waiting list also shrinks without a new request (approval, denial,
    // a device that gave up); the subscriber sees the value before it is
    // stored, so it paints from that value.
    waitingToken_ = hub->connectionsController().waitingPeople.subscribe(
        [this](const std::vector<ControllerParticipant>& waiting) { show(waiting.size()); });
    update();
    icon_->show();
}

StatusTray::~StatusTray() {
    if (auto hub = hub_.lock()) {
        hub->onRequestsChanged.withdraw(requestsToken_);
        hub->slidesController().onSlidesChanged.withdraw(slidesToken_);
        hub->connectionsController().waitingPeople.unsubscribe(waitingToken_);
    }
    icon_->hide();
}

void StatusTray::update() {
    if (const auto hub = hub_.lock()) show(hub->connectionsController().waitingPeople->size());
}

void StatusTray::show(std::size_t waiting) {
    const auto hub = hub_.lock();
    const bool live = hub && hub->slidesController().remote().phase() == SlidesPort::Phase::live;
    badge_ = StatusBadge::make(waiting, base_ ? StatusImage::shown : StatusImage::missing,
                               live ? SlidesPhase::live : SlidesPhase::idle);
    // Repainting an unchanged icon makes some trays flicker.
    if (painted_ && shownCount_ == waiting && shownLive_ == live) return;
    shownCount_ = waiting;
    shownLive_ = live;
    painted_ = true;
    icon_->setIcon(QIcon(QPixmap::fromImage(paint(base_.get(), badge_, waiting, iconSize))));
    icon_->setToolTip(QString::fromStdString(badge_.accessibilityLabel));
}

QImage StatusTray::paint(const QImage* base, const StatusBadge& badge, std::size_t waiting, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (base) {
        painter.drawImage(QRect(0, 0, size, size), *base);
    } else {
        // Nothing to show but the name: its initial stands in.
        QFont font = painter.font();
        font.setPixelSize(size * 2 / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
    }
    const int mark = size * 9 / 22;
    if (badge.dot) {
        const QRectF dot(size - mark, size - mark, mark, mark);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawEllipse(dot);
    }
    if (waiting > 0) {
        // The count sits where the eye looks first, in a red disc.
        const int disc = size / 2;
        const QRect corner(size - disc, 0, disc, disc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD9, 0x2D, 0x20));
        painter.drawEllipse(corner);
        const QString count = waiting > 99 ? QStringLiteral("99+") : QString::number(waiting);
        QFont font = painter.font();
        // Three characters only fit the disc in a smaller size.
        font.setPixelSize(count.size() > 2 ? disc / 2 : disc * 2 / 3);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(corner, Qt::AlignCenter, count);
    }
    painter.end();
    return image;
}

void StatusTray::rebuildMenu() {
    menus_->fillStatusMenu(*menu_);
}

}  // namespace vel
