#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ui/kit/SymbolCatalog.h"

namespace vel::kit {
namespace {

QGuiApplication& guiApp() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "kit-glyphs";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A name whose glyph the installed font lacks would be drawn as an empty box.
TEST(SymbolGlyphsTest, EveryMappedSymbolHasAGlyphInTheInstalledFont) {
    guiApp();
    const QString file = QString::fromUtf8(symbols::fontFile.data(), static_cast<qsizetype>(symbols::fontFile.size()));
    ASSERT_TRUE(std::filesystem::exists(file.toStdString())) << "fonts-material-design-icons-iconfont is missing";
    const QRawFont font(file, 24);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName().toStdString(), std::string(symbols::fontFamily));
    for (const SymbolRow& row : symbols::rows()) {
        EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(row.codepoint)))
            << row.name << " (" << row.icon << ") has no glyph";
        const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&row.codepoint, 1));
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_FALSE(font.pathForGlyph(glyphs.first()).isEmpty()) << row.name << " draws nothing";
    }
}

}  // namespace
}  // namespace vel::kit
