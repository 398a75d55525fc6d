#include "ui/kit/qml/QmlToolChoice.h"

#include <QVariantMap>

#include "ui/kit/qml/QmlTheme.h"

namespace vel::kit {

QmlToolChoice::QmlToolChoice(QObject* parent)
    : QObject(parent), choice_(std::make_unique<ToolChoice>(std::vector<UseCaseRow>{})) {}

void QmlToolChoice::setUseCases(const QVariantList& useCases) {
    useCases_ = useCases;
    std::vector<UseCaseRow> rows;
    for (const QVariant& entry : useCases) {
        const QVariantMap map = entry.toMap();
        UseCaseRow row;
        row.id = map.value(QStringLiteral("id")).toString().toStdString();
        row.title = map.value(QStringLiteral("title")).toString().toStdString();
        row.detail = map.value(QStringLiteral("detail")).toString().toStdString();
        row.symbol = map.value(QStringLiteral("symbol")).toString().toStdString();
        for (const QString& tool : map.value(QStringLiteral("tools")).toStringList())
            row.tools.push_back(tool.toStdString());
        rows.push_back(std::move(row));
    }
    // A new list of use cases is a new card: nothing is ticked on it yet.
    choice_ = std::make_unique<ToolChoice>(std::move(rows));
    emit useCasesChanged();
    emit changed();
}

QVariantList QmlToolChoice::tiles() const {
    QVariantList out;
    for (const UseCaseTile& t : choice_->tiles()) {
        QColor fill = QmlTheme::swatch(t.fill);
        fill.setAlphaF(static_cast<float>(fill.alphaF() * t.fillOpacity));
        out.push_back(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(t.id)},
            {QStringLiteral("ticked"), t.ticked},
            {QStringLiteral("tickSymbol"), QString::fromStdString(t.tickSymbol)},
            {QStringLiteral("tickColour"), QmlTheme::swatch(t.tickColour)},
            {QStringLiteral("title"), QString::fromStdString(t.title)},
            {QStringLiteral("titleSymbol"), QString::fromStdString(t.titleSymbol)},
            {QStringLiteral("detail"), QString::fromStdString(t.detail)},
            {QStringLiteral("toolsLine"), QString::fromStdString(t.toolsLine)},
            {QStringLiteral("fill"), fill},
            {QStringLiteral("border"), QmlTheme::swatch(t.border)},
            {QStringLiteral("borderWidth"), t.borderWidth},
        });
    }
    return out;
}

QStringList QmlToolChoice::chosen() const {
    QStringList out;
    for (const std::string& id : choice_->chosen()) out << QString::fromStdString(id);
    return out;
}

void QmlToolChoice::toggle(const QString& id) {
    choice_->toggle(id.toStdString());
    emit changed();
}

}  // namespace vel::kit
