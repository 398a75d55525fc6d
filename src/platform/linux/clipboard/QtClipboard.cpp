#include "platform/linux/clipboard/QtClipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <limits>

namespace vel {

bool QtClipboard::setPng(const Bytes& png) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return false;
    auto* data = new QMimeData;
    data->setData(pngType, QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())));
    // The clipboard takes ownership of the data.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

bool QtClipboard::setText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || text.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) return false;
    // New data replaces every format at once, so a picture copied earlier is
    // not offered beside the text.
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

}  // namespace vel
