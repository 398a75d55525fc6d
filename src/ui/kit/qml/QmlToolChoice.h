#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>

#include "ui/kit/ToolChoice.h"

namespace vel::kit {

// The first-run tool choice for QML: the hub's use cases go in, the tiles
// to draw and the ticked ids come out; toggle() is a tile's click.
class QmlToolChoice : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ToolChoiceModel)
    // [{id, title, detail, tools: [ids], symbol}], as the hub lists them.
    Q_PROPERTY(QVariantList useCases READ useCases WRITE setUseCases NOTIFY useCasesChanged)
    // Changes only with the use cases, so a tick keeps every tile (and its
    // place in the accessibility tree) alive.
    Q_PROPERTY(int count READ count NOTIFY useCasesChanged)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool canUseChosen READ canUseChosen NOTIFY changed)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY changed)

public:
    explicit QmlToolChoice(QObject* parent = nullptr);

    QVariantList useCases() const { return useCases_; }
    void setUseCases(const QVariantList& useCases);
    int count() const { return static_cast<int>(useCases_.size()); }
    QVariantList tiles() const;
    bool canUseChosen() const { return choice_->canUseChosen(); }
    QStringList chosen() const;

    Q_INVOKABLE void toggle(const QString& id);

signals:
    void useCasesChanged();
    void changed();

private:
    QVariantList useCases_;
    std::unique_ptr<ToolChoice> choice_;
};

}  // namespace vel::kit
