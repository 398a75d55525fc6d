// The clipboard adapter on a real X server: another client asks for the
// CLIPBOARD selection as "image/png" or as UTF-8 text and receives exactly
// the bytes copied, and only the format copied last.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/clipboard/QtClipboard.h"
#include "platform/linux/imagecodec/LinuxImageCodec.h"
// clang-format off
#include "support/XClipboardPaste.h"
#include "support/XServer.h"
// clang-format on

namespace vel {
namespace {

using test::pasteAs;
using test::XServer;

TEST(QtClipboard, AnotherApplicationPastesWhatWasCopiedLast) {
    if (auto why = XServer::missing()) GTEST_SKIP() << *why;
    XServer server;
    ASSERT_TRUE(server.start()) << server.failure;
    ::setenv("DISPLAY", server.name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "platform_capture_tests";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);

    RgbaImage picture(64, 40);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 31);
    const ImageCodec::Encoded encoded = LinuxImageCodec().encodePng(picture);
    ASSERT_TRUE(std::holds_alternative<Bytes>(encoded));
    const Bytes& png = std::get<Bytes>(encoded);

    QtClipboard clipboard;
    ASSERT_TRUE(clipboard.setPng(png));
    const auto serve = [] { QGuiApplication::processEvents(QEventLoop::AllEvents, 20); };
    const std::optional<std::vector<unsigned char>> pasted = pasteAs(server, QtClipboard::pngType, serve);
    ASSERT_TRUE(pasted.has_value()) << "the clipboard did not answer for image/png";
    EXPECT_EQ(Bytes(pasted->begin(), pasted->end()), png);

    // Nothing copied is nothing offered: the earlier picture stays.
    EXPECT_FALSE(clipboard.setPng({}));
    const std::optional<std::vector<unsigned char>> again = pasteAs(server, QtClipboard::pngType, serve);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(Bytes(again->begin(), again->end()), png);

    // A copied link replaces the picture: another application pastes the
    // text, byte for byte in UTF-8, and no picture any more.
    const std::vector<std::string> texts = {
        "https://controller.vellora.example/#endpoint=http://192.168.1.20:49217&token=abc",
        "Ana \u05e9\u05dc\u05d5\u05dd \u200f\U0001F3A8 e\u0301",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(clipboard.setText(text));
        const std::optional<std::vector<unsigned char>> pasted = pasteAs(server, "UTF8_STRING", serve);
        ASSERT_TRUE(pasted.has_value()) << "the clipboard did not answer for UTF8_STRING";
        EXPECT_EQ(std::string(pasted->begin(), pasted->end()), text);
        EXPECT_FALSE(pasteAs(server, QtClipboard::pngType, serve).has_value()) << "the picture is still offered";
    }
    app.reset();
}

}  // namespace
}  // namespace vel
