// The kit's controls in one window. Every control reports what it did on
// standard output and in the status line (an accessible label), so a test
// can watch the effect of an assistive action from outside the process.
//
//   kit-gallery [--screenshot FILE] [--open TITLE]
//
// With --screenshot the window is drawn once, saved as FILE and closed;
// --open starts with the picker titled TITLE open. The exit status is 2
// when the picture could not be saved, 3 when QML warned.

#include <QGuiApplication>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>

#include "app/Toolbar.h"
#include "ui/WindowShots.h"
#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/qml/QmlKit.h"

namespace {

// A QML file's complaint names the file; in screenshot mode any one of them
// fails the run, so a broken binding cannot hide behind a good-looking picture.
class GalleryOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void print(const QString& line) const {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const vel::ui::test::QmlWarningWatch warnings;
    QGuiApplication::setApplicationName(QStringLiteral("kit-gallery"));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QString screenshot;
    QString openPicker;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot")) screenshot = args[i + 1];
        if (args[i] == QLatin1String("--open")) openPicker = args[i + 1];
    }

    QStringList names;
    for (const vel::kit::SymbolRow& row : vel::kit::symbols::rows())
        names << QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));

    QVariantList useCases;
    for (const vel::UseCase& u : vel::toolbar::useCases()) {
        QStringList tools;
        for (std::string_view t : u.tools) tools << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        const auto text = [](std::string_view v) {
            return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
        };
        useCases << QVariantMap{{QStringLiteral("id"), text(u.id)},
                                {QStringLiteral("title"), text(u.title)},
                                {QStringLiteral("detail"), text(u.detail)},
                                {QStringLiteral("tools"), tools},
                                {QStringLiteral("symbol"), text(u.symbol)}};
    }

    GalleryOutput output;
    QQmlApplicationEngine engine;
    vel::kit::installKit(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("galleryOutput"), &output);
    engine.rootContext()->setContextProperty(QStringLiteral("symbolNames"), names);
    engine.rootContext()->setContextProperty(QStringLiteral("galleryUseCases"), useCases);
    engine.rootContext()->setContextProperty(QStringLiteral("initialOpenPicker"), openPicker);
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;

    if (!screenshot.isEmpty()) {
        // A few frames in, so fonts and the logo are in place.
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [window, screenshot, frames = 0]() mutable {
            if (++frames == 3) {
                const bool saved = window->grabWindow().save(screenshot);
                QCoreApplication::exit(!saved ? 2 : vel::ui::test::QmlWarningWatch::warned() ? 3 : 0);
                return;
            }
            window->update();
        });
        window->update();
    }
    output.print(QStringLiteral("ready"));
    return app.exec();
}

#include "kit_gallery.moc"
