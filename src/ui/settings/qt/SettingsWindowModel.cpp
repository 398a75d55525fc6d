#include "ui/settings/qt/SettingsWindowModel.h"

#include <QTimer>

#include "ui/kit/qml/QtText.h"

namespace vel::ui::settings {

namespace {

QString kindName(Item::Kind kind) {
    static constexpr const char* names[] = {"caption",  "errorLine", "toggle",    "checkbox", "buttons", "menu",
                                            "shortcut", "stepper",   "fadeGroup", "profile",  "tool",    "rule",
                                            "action",   "device",    "picker",    "library",  "fact",    "permission",
                                            "warning",  "outcome",   "field"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

QString pageName(PageKind kind) {
    static constexpr const char* names[] = {"general", "tools", "connections", "library", "permissions"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

}  // namespace

SettingsWindowModel::SettingsWindowModel(std::function<SettingsSnapshot()> source, HubActions& hub,
                                         SettingsServices& services, QObject* parent)
    : QObject(parent), source_(std::move(source)), hub_(hub), services_(services), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { rebuild(); });
    view_ = freshState("general", services_.loginItem());
    view_.desktopKeys = readDesktopKeys(services_);
    rebuild();
}

SettingsWindowModel::~SettingsWindowModel() = default;

void SettingsWindowModel::reset(const std::string& tab) {
    view_ = freshState(tab, services_.loginItem());
    view_.desktopKeys = readDesktopKeys(services_);
    rebuild();
    emit contentReset();
}

void SettingsWindowModel::hubChanged() {
    // The hub says it will change before it does: rebuild on a later turn.
    if (!timer_->isActive()) timer_->start(0);
}

QString SettingsWindowModel::remember(const QString& key, const std::optional<Action>& action) {
    if (!action) return {};
    actions_.insert_or_assign(key, *action);
    return key;
}

QVariantMap SettingsWindowModel::buttonMap(const ActionButton& button, const QString& key) {
    return {{"key", remember(key, button.action)},
            {"title", q(button.title)},
            {"symbol", q(button.symbol)},
            {"primary", button.style == ButtonStyle::primary},
            {"enabled", button.enabled && button.action.has_value()},
            {"accessibleLabel", q(button.accessibleLabel.empty() ? button.title : button.accessibleLabel)}};
}

QVariantMap SettingsWindowModel::itemMap(const Item& item, const QString& prefix) {
    QVariantList buttons;
    for (std::size_t b = 0; b < item.buttons.size(); ++b)
        buttons << buttonMap(item.buttons[b], prefix + QStringLiteral("/b%1").arg(b));
    QVariantList options;
    for (std::size_t o = 0; o < item.options.size(); ++o) {
        const MenuOption& option = item.options[o];
        options << QVariantMap{{"key", remember(prefix + QStringLiteral("/o%1").arg(o), option.action)},
                               {"title", q(option.title)},
                               {"separator", option.separator},
                               {"chosen", option.chosen}};
    }
    QVariantList rows;
    for (std::size_t r = 0; r < item.rows.size(); ++r)
        rows << itemMap(item.rows[r], prefix + QStringLiteral("/r%1").arg(r));
    QStringList lines;
    for (const std::string& line : item.lines) lines << q(line);
    return {{"kind", kindName(item.kind)},
            {"text", q(item.text)},
            {"detail", q(item.detail)},
            {"note", q(item.note)},
            {"symbol", q(item.symbol)},
            {"colour", q(item.colour)},
            {"accessibleLabel", q(item.accessibleLabel.empty() ? item.text : item.accessibleLabel)},
            {"tooltip", q(item.tooltip)},
            {"on", item.on},
            {"enabled", item.enabled},
            {"mono", item.mono},
            {"thumbnail", q(item.thumbnail)},
            {"turnOn", remember(prefix + QStringLiteral("/on"), item.turnOn)},
            {"turnOff", remember(prefix + QStringLiteral("/off"), item.turnOff)},
            {"value", item.value},
            {"stepUp", remember(prefix + QStringLiteral("/up"), item.stepUp)},
            {"stepDown", remember(prefix + QStringLiteral("/down"), item.stepDown)},
            {"buttons", buttons},
            {"options", options},
            {"rows", rows},
            {"lines", lines}};
}

void SettingsWindowModel::rebuild() {
    const SettingsSnapshot snapshot = source_();
    const Page built = makePage(snapshot, view_);
    actions_.clear();

    QVariantList segments;
    for (const Segment& segment : settings::segments(view_)) {
        const QString key = QStringLiteral("tab/") + q(segment.key);
        actions_.insert_or_assign(key, Action{act::ShowTab{segment.key}});
        segments << QVariantMap{{"key", key}, {"title", q(segment.title)}, {"selected", segment.selected}};
    }
    QVariantList cards;
    for (std::size_t c = 0; c < built.cards.size(); ++c) {
        QVariantList items;
        for (std::size_t i = 0; i < built.cards[c].items.size(); ++i)
            items << itemMap(built.cards[c].items[i],
                             QStringLiteral("%1/%2/%3").arg(pageName(built.kind)).arg(c).arg(i));
        cards << QVariantMap{{"title", q(built.cards[c].title)}, {"items", items}};
    }
    QVariantMap dialog{{"shown", false}};
    if (built.dialog) {
        QVariantList buttons;
        for (std::size_t b = 0; b < built.dialog->buttons.size(); ++b)
            buttons << buttonMap(built.dialog->buttons[b], QStringLiteral("dialog/%1").arg(b));
        dialog = {{"shown", true},
                  {"title", q(built.dialog->title)},
                  {"message", q(built.dialog->message)},
                  {"fieldPlaceholder", q(built.dialog->fieldPlaceholder)},
                  {"fieldText", q(built.dialog->fieldText)},
                  {"buttons", buttons}};
    }
    ++rebuilds_;
    if (segments != segments_) {
        segments_ = segments;
        emit segmentsChanged();
    }
    if (pageName(built.kind) != page_) {
        page_ = pageName(built.kind);
        emit pageChanged();
    }
    if (cards != cards_) {
        cards_ = cards;
        emit cardsChanged();
    }
    if (dialog != dialog_) {
        dialog_ = dialog;
        emit dialogChanged();
    }
    emit changed();
}

bool SettingsWindowModel::act(const QString& key) {
    const auto found = actions_.find(key);
    if (found == actions_.end()) return false;
    // Copied: performing may change the hub, and a rebuild the map.
    const Action action = found->second;
    perform(action, view_, hub_, services_);
    rebuild();
    return true;
}

void SettingsWindowModel::setNewName(const QString& text) {
    // The field's text is the window's; nothing else redraws for it.
    view_.newName = text.toStdString();
}

void SettingsWindowModel::setOriginText(const QString& text) {
    // Like the rename field: kept for Save, nothing redraws while typing.
    view_.originDraft = text.toStdString();
}

void SettingsWindowModel::setPickerOpen(bool open) {
    if (open == view_.expandedPicker.has_value()) return;
    if (open)
        view_.expandedPicker = "address";
    else
        view_.expandedPicker.reset();
    rebuild();
}

}  // namespace vel::ui::settings
