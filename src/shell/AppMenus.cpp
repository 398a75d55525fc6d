#include "shell/AppMenus.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QShortcut>
#include <QUrl>
#include <QWindow>

#include "app/ControllerBrowserPolicy.h"
#include "app/StaticFiles.h"
#include "ui/main/qt/HubAdapter.h"

#ifndef VELLORA_VERSION
#define VELLORA_VERSION ""
#endif

namespace vel {
namespace {

using ui::MenuAction;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The object with the keyboard focus when it is a text field the presenter
// can edit: Qt's widgets and Qt Quick's text items alike carry a readOnly
// property and undo/redo slots.
QObject* editableFocus() {
    QObject* focus = QGuiApplication::focusObject();
    if (!focus) return nullptr;
    const QMetaObject* meta = focus->metaObject();
    if (meta->indexOfMethod("undo()") < 0) return nullptr;
    const QVariant readOnly = focus->property("readOnly");
    if (!readOnly.isValid() || readOnly.toBool()) return nullptr;
    return focus;
}

// The standard editing actions go to whatever has the focus, as the
// desktop's own Edit menus do.
void toFocus(const char* method) {
    QObject* focus = QGuiApplication::focusObject();
    if (focus && focus->metaObject()->indexOfMethod((std::string(method) + "()").c_str()) >= 0)
        QMetaObject::invokeMethod(focus, method);
}

QIcon symbolIcon(ui::MenuSymbol symbol) {
    switch (symbol) {
        case ui::MenuSymbol::slidesLive:
            return QIcon::fromTheme(QStringLiteral("media-playback-start"));
        case ui::MenuSymbol::slidesWaiting:
            return QIcon::fromTheme(QStringLiteral("appointment-soon"));
        case ui::MenuSymbol::none:
            break;
    }
    return {};
}

void applyStates(QAction& action, const ui::MenuItem& item) {
    action.setEnabled(item.enabled);
    action.setCheckable(item.checked.has_value());
    if (item.checked) action.setChecked(*item.checked);
}

}  // namespace

AppMenus::AppMenus(std::weak_ptr<Hub> hub, Hooks hooks) : hub_(std::move(hub)), hooks_(std::move(hooks)) {}

AppMenus::~AppMenus() {
    for (const QPointer<QObject>& shortcut : shortcuts_) delete shortcut.data();
}

namespace {

// The menus' keys on a Qt Quick window. A QShortcut there never fires in a
// widget application: Qt matches a shortcut's window against the active
// widget window, and a Qt Quick window is none. The window's key presses are
// matched here instead, before any of its items sees them.
class QuickWindowKeys final : public QObject {
public:
    using Perform = std::function<void(const ui::MenuItem&)>;
    QuickWindowKeys(std::vector<std::pair<QKeySequence, ui::MenuItem>> keys, Perform perform, QObject* parent)
        : QObject(parent), keys_(std::move(keys)), perform_(std::move(perform)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(press->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(press->key())));
        for (const auto& [sequence, item] : keys_) {
            if (sequence != pressed) continue;
            // A held key acts once.
            if (!press->isAutoRepeat()) perform_(item);
            return true;
        }
        return false;
    }

private:
    std::vector<std::pair<QKeySequence, ui::MenuItem>> keys_;
    Perform perform_;
};

}  // namespace

void AppMenus::installShortcuts(QObject& window) {
    auto* quick = qobject_cast<QWindow*>(&window);
    if (quick && !quick->inherits("QWidgetWindow")) {
        std::vector<std::pair<QKeySequence, ui::MenuItem>> keys;
        for (const ui::Menu& menu : ui::mainMenus(ui::HubSnapshot{}))
            for (const ui::MenuItem& item : menu.items)
                if (!item.shortcut.empty())
                    keys.emplace_back(QKeySequence(q(item.shortcut), QKeySequence::PortableText), item);
        auto* filter = new QuickWindowKeys(
            std::move(keys), [this](const ui::MenuItem& item) { perform(item); }, &window);
        window.installEventFilter(filter);
        shortcuts_.emplace_back(filter);
        return;
    }
    for (const ui::Menu& menu : ui::mainMenus(ui::HubSnapshot{})) {
        for (const ui::MenuItem& item : menu.items) {
            if (item.shortcut.empty()) continue;
            auto* shortcut = new QShortcut(QKeySequence(q(item.shortcut), QKeySequence::PortableText), &window);
            // A held key acts once.
            shortcut->setAutoRepeat(false);
            QObject::connect(shortcut, &QShortcut::activated, shortcut, [this, item] { perform(item); });
            shortcuts_.emplace_back(shortcut);
        }
    }
}

std::string AppMenus::pageClickScript(const std::string& selector) {
    return "if (!document.activeElement?.matches('input,textarea,[contenteditable=true]') && "
           "!document.querySelector('dialog[open]')) document.querySelector('" +
           selector + "')?.click();";
}

ui::HubSnapshot AppMenus::snapshot() const {
    const auto hub = hub_.lock();
    return hub ? ui::snapshotOf(*hub) : ui::HubSnapshot{};
}

void AppMenus::command(const char* kind, std::optional<std::string> name) {
    if (const auto hub = hub_.lock()) {
        ui::LiveHubActions actions(*hub);
        actions.handleCommand({.kind = kind, .name = std::move(name)});
    }
}

void AppMenus::forward(TextEdit edit, const char* selector, const char* kind) {
    if (QObject* field = editableFocus()) {
        if (edit == TextEdit::undo) {
            QMetaObject::invokeMethod(field, "undo");
        } else if (edit == TextEdit::redo) {
            QMetaObject::invokeMethod(field, "redo");
        } else {
            // Deletes the selection, or the character before the cursor.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
        }
        return;
    }
    if (hooks_.runInCanvasPage && hooks_.runInCanvasPage(pageClickScript(selector))) return;
    command(kind);
}

std::string AppMenus::aboutText() {
    return "Version " VELLORA_VERSION " (" + std::to_string(VELLORA_BUILD) +
           ")\nDraw on this screen from phones, tablets and browsers.";
}

namespace {

QPixmap aboutIcon() {
    for (const EmbeddedResource& resource : embeddedResources()) {
        if (resource.name != "Branding/apple-touch-icon.png") continue;
        QPixmap icon;
        if (!icon.loadFromData(resource.bytes.data(), static_cast<uint>(resource.bytes.size()), "PNG")) return {};
        return icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
}

void showAboutBox() {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Vellora"), QStringLiteral("Vellora"),
                                QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(AppMenus::aboutText()));
    if (const QPixmap icon = aboutIcon(); !icon.isNull()) box->setIconPixmap(icon);
    // Wide enough for the window's title bar to show "About Vellora"
    // whole: a box as narrow as its one line cuts it short.
    box->setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel "
                       "{ min-width: 300px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace

void AppMenus::perform(const ui::MenuItem& item) {
    if (performWindowAction(item) || performEditAction(item)) return;
    performHubToggle(item);
}

bool AppMenus::performWindowAction(const ui::MenuItem& item) {
    const auto show = [this] {
        if (hooks_.show) hooks_.show();
    };
    switch (item.action) {
        case MenuAction::none:
            return true;
        case MenuAction::about:
            showAboutBox();
            return true;
        case MenuAction::checkForUpdates: {
            const auto hub = hub_.lock();
            show();
            if (hub) ui::LiveHubActions(*hub).checkForUpdates();
            return true;
        }
        case MenuAction::showSettings:
            if (hooks_.showSettings) {
                hooks_.showSettings();
            } else if (const auto hub = hub_.lock()) {
                ui::LiveHubActions(*hub).showSettings("general");
            }
            return true;
        case MenuAction::hideWindows:
            if (hooks_.hideWindows) {
                hooks_.hideWindows();
            } else if (QWindow* window = QGuiApplication::focusWindow()) {
                window->hide();
            }
            return true;
        case MenuAction::quit:
            if (hooks_.quit) hooks_.quit();
            return true;
        // The focused window, whether a widget's or a Qt Quick one.
        case MenuAction::minimize:
            if (QWindow* window = QGuiApplication::focusWindow()) window->showMinimized();
            return true;
        case MenuAction::closeWindow:
            if (QWindow* window = QGuiApplication::focusWindow()) window->close();
            return true;
        case MenuAction::showWindow:
            show();
            return true;
        case MenuAction::approveFromMenu:
            if (hooks_.approveFromMenu) {
                hooks_.approveFromMenu(item.participantID);
            } else {
                show();
            }
            return true;
        case MenuAction::openHelp:
            // The support page: the one the canvas page links to as well.
            QDesktopServices::openUrl(QUrl(QString::fromStdString(ControllerExternalLinks{}.support)));
            return true;
        case MenuAction::contactSupport:
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(supportMail)));
            return true;
        default:
            return false;
    }
}

bool AppMenus::performEditAction(const ui::MenuItem& item) {
    switch (item.action) {
        case MenuAction::undoAction:
            forward(TextEdit::undo, "#undo", "undo");
            return true;
        case MenuAction::redoAction:
            forward(TextEdit::redo, "#redo", "redo");
            return true;
        case MenuAction::clearFromKeyboard:
            forward(TextEdit::erase, "#clear", "clear");
            return true;
        case MenuAction::cut:
            toFocus("cut");
            return true;
        case MenuAction::copy:
            toFocus("copy");
            return true;
        case MenuAction::paste:
            toFocus("paste");
            return true;
        case MenuAction::selectAll:
            toFocus("selectAll");
            return true;
        case MenuAction::undo:
            command("undo");
            return true;
        case MenuAction::clear:
            command("clear");
            return true;
        default:
            return false;
    }
}

void AppMenus::performHubToggle(const ui::MenuItem& item) {
    const auto hub = hub_.lock();
    if (!hub) return;
    ui::LiveHubActions actions(*hub);
    // The states the toggles flip, as the menus showed them.
    const ui::HubSnapshot now = ui::snapshotOf(*hub);
    switch (item.action) {
        case MenuAction::controller:
            actions.openController();
            break;
        case MenuAction::toggleDrawings:
            actions.setDrawingsVisible(!now.drawingsVisible);
            break;
        case MenuAction::toggleSlides:
            actions.setSlidesEnabled(!now.slidesEnabled);
            break;
        case MenuAction::toggleLiveView:
            ui::dispatch(actions, ui::intent::SwitchLiveView{!now.previewEnabled});
            break;
        case MenuAction::toggleWhiteboard:
            command("board", now.board.empty() ? "white" : "off");
            break;
        case MenuAction::copyScreenshot:
            command("copyScreenshot");
            break;
        case MenuAction::resetZoom:
            actions.resetZoomAndSpotlight();
            break;
        default:
            break;
    }
}

void AppMenus::fillStatusMenu(QMenu& menu) {
    menu.clear();
    if (hub_.expired()) return;
    for (const ui::MenuItem& item : ui::statusMenu(snapshot())) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(symbolIcon(item.symbol), q(item.title));
        applyStates(*action, item);
        if (item.action == MenuAction::none) continue;
        QObject::connect(action, &QAction::triggered, &menu, [this, item] { perform(item); });
    }
}

void AppMenus::refresh(QMenu& menu, const ui::Menu& model) {
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(model.items.size()); ++i)
        applyStates(*actions[i], model.items[static_cast<std::size_t>(i)]);
}

void AppMenus::installMainMenus(QMenuBar& bar) {
    const std::vector<ui::Menu> menus = ui::mainMenus(snapshot());
    for (std::size_t m = 0; m < menus.size(); ++m) {
        QMenu* menu = bar.addMenu(q(menus[m].title));
        for (const ui::MenuItem& item : menus[m].items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(q(item.title));
            if (!item.shortcut.empty()) action->setShortcut(QKeySequence(q(item.shortcut), QKeySequence::PortableText));
            // A held key acts once.
            action->setAutoRepeat(false);
            applyStates(*action, item);
            // Keys work while the menu is closed, whatever its last states.
            action->setEnabled(true);
            QObject::connect(action, &QAction::triggered, menu, [this, item] { perform(item); });
        }
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [this, menu, m] { refresh(*menu, ui::mainMenus(snapshot())[m]); });
        QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
            for (QAction* action : menu->actions()) action->setEnabled(true);
        });
    }
}

}  // namespace vel
