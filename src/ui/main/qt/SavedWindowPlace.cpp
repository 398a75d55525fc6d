#include "ui/main/qt/SavedWindowPlace.h"

#include <algorithm>
#include <sstream>

namespace vel::ui {

std::optional<SavedWindowPlace> SavedWindowPlace::parse(const std::string& text) {
    std::istringstream in(text);
    int v[8] = {};
    for (int& number : v)
        if (!(in >> number)) return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    SavedWindowPlace frame{QRect(v[0], v[1], v[2], v[3]), QRect(v[4], v[5], v[6], v[7])};
    if (frame.window.width() <= 0 || frame.window.height() <= 0 || frame.screen.width() <= 0 ||
        frame.screen.height() <= 0)
        return std::nullopt;
    return frame;
}

std::string SavedWindowPlace::text() const {
    std::ostringstream out;
    out << window.x() << ' ' << window.y() << ' ' << window.width() << ' ' << window.height() << ' ' << screen.x()
        << ' ' << screen.y() << ' ' << screen.width() << ' ' << screen.height();
    return out.str();
}

std::optional<QRect> SavedWindowPlace::placeAmong(const std::vector<QRect>& screens) const {
    if (std::find(screens.begin(), screens.end(), screen) == screens.end()) return std::nullopt;
    QRect placed = window;
    placed.setSize(placed.size().boundedTo(screen.size()));
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() + 1 - placed.height()));
    return placed;
}

}  // namespace vel::ui
