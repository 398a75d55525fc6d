#include "ui/kit/qml/QmlTheme.h"

#include <QFile>

#include <vector>

#include "ui/kit/SymbolCatalog.h"

namespace vel::kit {

namespace {

std::optional<std::string> readBuiltInSheet() {
    QFile file(QStringLiteral(":/qt/qml/Vellora/Kit/tokens.css"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool& desktopReduces() {
    static bool reduce = false;
    return reduce;
}

std::vector<QmlTheme*>& livingThemes() {
    static std::vector<QmlTheme*> themes;
    return themes;
}

bool reduces() {
    return desktopReduces() || qEnvironmentVariableIntValue("VELLORA_REDUCE_MOTION") == 1;
}

}  // namespace

QmlTheme::QmlTheme(QObject* parent) : QObject(parent) {
    reduceMotion_ = reduces();
    livingThemes().push_back(this);
}

QmlTheme::~QmlTheme() {
    std::erase(livingThemes(), this);
}

void QmlTheme::followDesktop(bool reduce) {
    desktopReduces() = reduce;
    for (QmlTheme* theme : livingThemes()) theme->setReduceMotion(reduces());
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
