#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "shell/StatusBadge.h"

class QImage;
class QMenu;
class QSystemTrayIcon;

namespace vel {

class AppMenus;
class Hub;
class RequestWindows;

// The tray item: the product's icon with the badge painted on it, and a
// small menu of the presenter's everyday actions. Needs a QApplication and a
// system tray; `create` returns null without either. Main thread only.
class StatusTray {
public:
    // Takes the hub's `onRequestsChanged` and follows the waiting list;
    // `quit` asks the application to end; `show` brings the main window
    // forward, as a click on the icon does; `showSettings` brings the
    // settings window back as it was left. A waiting device's item opens
    // that device's own window.
    static std::unique_ptr<StatusTray> create(std::shared_ptr<Hub> hub, std::function<void()> quit,
                                              std::function<void()> show = {}, std::function<void()> showSettings = {});
    ~StatusTray();
    StatusTray(const StatusTray&) = delete;
    StatusTray& operator=(const StatusTray&) = delete;

    // Repaints the icon, tooltip and text from the hub's current state.
    void update();

    const StatusBadge& badge() const { return badge_; }
    // The item's menu, as the desktop opens it.
    QMenu& menu() { return *menu_; }
    // The windows in which waiting devices are answered.
    RequestWindows& requests() { return *requests_; }

    // The picture for a badge: `base` (or, when null, the badge's title as
    // text) with the waiting count in a corner and the live dot, `size`
    // pixels square.
    static QImage paint(const QImage* base, const StatusBadge& badge, std::size_t waiting, int size);

private:
    StatusTray(std::shared_ptr<Hub> hub, std::function<void()> quit, std::function<void()> show,
               std::function<void()> showSettings);
    void show(std::size_t waiting);
    void rebuildMenu();

    std::weak_ptr<Hub> hub_;
    std::function<void()> quit_;
    std::function<void()> show_;
    std::unique_ptr<AppMenus> menus_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QImage> base_;
    std::unique_ptr<RequestWindows> requests_;
    StatusBadge badge_;
    std::size_t shownCount_ = static_cast<std::size_t>(-1);
    bool shownLive_ = false;
    bool painted_ = false;
    std::uint64_t waitingToken_ = 0;
    std::uint64_t requestsToken_ = 0;
    std::uint64_t slidesToken_ = 0;
};

}  // namespace vel
