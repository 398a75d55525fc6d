#include "ui/kit/qml/QmlTheme.h"

#include <QFile>

#include "ui/kit/SymbolCatalog.h"

namespace vel::kit {

namespace {

std::optional<std::string> readBuiltInSheet() {
    QFile file(QStringLiteral(":/qt/qml/Vellora/Kit/tokens.css"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

QmlTheme::QmlTheme(QObject* parent) : QObject(parent) {
    // The desktop's own reduce-motion switch is not read yet; this lets a
    // person (and the tests) ask for it.
    reduceMotion_ = qEnvironmentVariableIntValue("VELLORA_REDUCE_MOTION") == 1;
}

const ThemeTable& QmlTheme::table() {
    static const ThemeTable shared(readBuiltInSheet);
    return shared;
}

QColor QmlTheme::toQColor(const Colour& c) {
    QColor out(c.red, c.green, c.blue);
    out.setAlphaF(static_cast<float>(c.alpha));
    return out;
}

QString QmlTheme::fontFamily() const {
    return QStringLiteral("Inter");
}

QString QmlTheme::roundedFamily() const {
    return QStringLiteral("Quicksand");
}

QString QmlTheme::symbolFamily() const {
    return QString::fromUtf8(symbols::fontFamily.data(), static_cast<qsizetype>(symbols::fontFamily.size()));
}

void QmlTheme::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

QColor QmlTheme::colour(const QString& token) const {
    return toQColor(table().colour(token.toStdString()));
}

}  // namespace vel::kit
