#include "platform/linux/clipboard/QtClipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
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

}  // namespace vel
