#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>

#include "ui/main/HubActions.h"
#include "ui/settings/SettingsActions.h"
#include "ui/settings/SettingsView.h"

class QTimer;

namespace vel::ui::settings {

// The settings window's content for QML, rebuilt from a snapshot of the hub
// and the window's view state. A burst of hub changes costs one rebuild on a
// later turn of the loop. Each control hands its key to act().
class SettingsWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList segments READ segments NOTIFY segmentsChanged)
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY cardsChanged)
    Q_PROPERTY(int rebuilds READ rebuilds NOTIFY changed)

public:
    SettingsWindowModel(std::function<SettingsSnapshot()> source, HubActions& hub, SettingsServices& services,
                        QObject* parent = nullptr);
    ~SettingsWindowModel() override;

    // A new content on `tab`: the view state starts again.
    void reset(const std::string& tab);
    // The hub is about to change: schedules one rebuild.
    void hubChanged();
    void rebuild();

    QVariantList segments() const { return segments_; }
    QString page() const { return page_; }
    QVariantList cards() const { return cards_; }
    // {shown: false} without a dialog.
    QVariantMap dialog() const { return dialog_; }
    bool pickerOpen() const { return view_.expandedPicker.has_value(); }
    int rebuilds() const { return rebuilds_; }
    const ViewState& view() const { return view_; }

    // Carries out the action of the control with this key; false when no
    // control has it now.
    Q_INVOKABLE bool act(const QString& key);
    // Typing in the rename dialog's field.
    Q_INVOKABLE void setNewName(const QString& text);
    // Typing in the controller page's address field.
    Q_INVOKABLE void setOriginText(const QString& text);
    // The address picker opens or closes.
    Q_INVOKABLE void setPickerOpen(bool open);

signals:
    void changed();
    void segmentsChanged();
    void pageChanged();
    void cardsChanged();
    void dialogChanged();
    // reset() made a new content, whichever tab it shows.
    void contentReset();

private:
    QVariantMap itemMap(const Item& item, const QString& prefix);
    QVariantMap buttonMap(const ActionButton& button, const QString& key);
    QString remember(const QString& key, const std::optional<Action>& action);

    std::function<SettingsSnapshot()> source_;
    HubActions& hub_;
    SettingsServices& services_;
    QTimer* timer_;
    ViewState view_;
    int rebuilds_ = 0;
    std::map<QString, Action> actions_;
    QVariantList segments_;
    QString page_;
    QVariantList cards_;
    QVariantMap dialog_;
};

}  // namespace vel::ui::settings
