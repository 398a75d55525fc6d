#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include "ui/kit/Theme.h"

namespace vel::kit {

// The theme table as QML sees it: `Theme.paper`, `Theme.colour("mint")`, the
// font families, and whether motion is reduced.
class QmlTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor paper READ paper CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor rule READ rule CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentInk READ accentInk CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor blueInk READ blueInk CONSTANT)
    Q_PROPERTY(QColor coral READ coral CONSTANT)
    Q_PROPERTY(QColor coralInk READ coralInk CONSTANT)
    Q_PROPERTY(QColor focus READ focus CONSTANT)
    Q_PROPERTY(QColor control READ control CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString roundedFamily READ roundedFamily CONSTANT)
    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    explicit QmlTheme(QObject* parent = nullptr);
    ~QmlTheme() override;

    // The desktop's reduce-motion setting, for every theme of the process,
    // those made later included. VELLORA_REDUCE_MOTION=1 reduces motion
    // whatever the desktop says. Main thread only.
    static void followDesktop(bool reduce);

    // The process's table, read from the token sheet built into the module.
    static const ThemeTable& table();
    static QColor toQColor(const Colour& colour);
    static QColor swatch(Swatch swatch) { return toQColor(table()[swatch]); }

    QColor paper() const { return swatch(Swatch::paper); }
    QColor surface() const { return swatch(Swatch::surface); }
    QColor ink() const { return swatch(Swatch::ink); }
    QColor muted() const { return swatch(Swatch::muted); }
    QColor rule() const { return swatch(Swatch::rule); }
    QColor accent() const { return swatch(Swatch::accent); }
    QColor accentInk() const { return swatch(Swatch::accentInk); }
    QColor blue() const { return swatch(Swatch::blue); }
    QColor blueInk() const { return swatch(Swatch::blueInk); }
    QColor coral() const { return swatch(Swatch::coral); }
    QColor coralInk() const { return swatch(Swatch::coralInk); }
    QColor focus() const { return swatch(Swatch::focus); }
    QColor control() const { return swatch(Swatch::control); }
    QString fontFamily() const;
    QString roundedFamily() const;
    QString symbolFamily() const;
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);

    // A token the sheet declares ("paper-2", "mint"), or the label colour.
    Q_INVOKABLE QColor colour(const QString& token) const;

signals:
    void reduceMotionChanged();

private:
    bool reduceMotion_ = false;
};

}  // namespace vel::kit
