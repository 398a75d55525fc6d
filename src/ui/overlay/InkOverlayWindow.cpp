#include "ui/overlay/InkOverlayWindow.h"

#include <QBuffer>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "app/ports/ImageLibraryPort.h"
#include "drawing/Tool.h"
#include "ui/overlay/EncodedImageSource.h"

namespace vel {

namespace {

// Animation frames while remote ink is revealed or a laser trail fades.
constexpr int animationMilliseconds = 16;
// The least time between two frames painted ahead of the loop's turn.
constexpr double earlyPaintSpacing = 1.0 / 120;
// How long the whiteboard hint shows once its close button appears.
constexpr double boardHintSeconds = 3;
// Without a compositor a pixel is either the overlay's or the desktop's.
// Without a picture of what lies beneath, faint antialiasing fringes go to
// the desktop so marks get no dark halo; with one, only pixels too faint to
// change what shows do.
constexpr int shapeAlphaThreshold = 96;
constexpr int blendedAlphaThreshold = 8;
// How long the windows beneath stay held after ink last moved: the last
// frames of a stroke (its end, the reveal catching up, an undo as the next
// stroke begins) still take pixels from the shape.
constexpr double inkHoldSeconds = 3;
// How long after the overlay's last picture its input shape is changed once
// more, and then how long until one pixel of it is painted anew: each
// several of the desktop's frames, and once more later for a desktop slowed
// by a busy computer.
constexpr int shapeSettleMs[] = {50, 400};
constexpr int shapeSettlePaintMs = 50;
// A window cut to its marks with a compositor grows at once and gives room
// back only once its ink has stayed within much less for a while: each
// change of its place makes the compositor take a new surface.
constexpr double fitShrinkSeconds = 2;
constexpr double fitShrinkShare = 0.75;

// Where nothing is drawn the window keeps one transparent pixel in the
// screen's corner, mapped as before, so showing and hiding it stay as they
// were.
QRect nothingToCover() {
    return QRect(0, 0, 1, 1);
}

// A region that shows nothing: an empty QRegion would remove the shape and
// show the whole window instead.
QRegion nothingShown() {
    return QRegion(-2, -2, 1, 1);
}

}  // namespace

QRegion InkOverlayWindow::drawnRegion(const QImage& frame, int threshold) {
    return drawnRegion(frame, frame.rect(), threshold);
}

QRegion InkOverlayWindow::drawnRegion(const QImage& frame, const QRect& within, int threshold) {
    QRegion region;
    if (frame.isNull()) return region;
    const QRect area = within & frame.rect();
    if (area.isEmpty()) return region;
    // Read where it lies: a frame's changed part is scanned in place, never
    // copied out first.
    const QImage image = frame.format() == QImage::Format_ARGB32_Premultiplied
                             ? frame
                             : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int left = area.left();
    const int width = area.width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(QRgb);
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> previous;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::size_t> open;
    const QRgb* previousRow = nullptr;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + left;
        // Most rows repeat the one above (empty space, the dimmed area of a
        // spotlight); those only stretch the open rectangles down.
        if (previousRow && std::memcmp(row, previousRow, rowBytes) == 0) {
            for (std::size_t index : open) rects[index].setBottom(y);
            continue;
        }
        previousRow = row;
        runs.clear();
        int x = 0;
        while (x < width) {
            // Fully transparent pixels are all-zero words; skip them in fours.
            if (x + 4 <= width && (row[x] | row[x + 1] | row[x + 2] | row[x + 3]) == 0) {
                x += 4;
                continue;
            }
            if (qAlpha(row[x]) < threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && qAlpha(row[x]) >= threshold) ++x;
            runs.emplace_back(start, x);
        }
        if (runs == previous) {
            for (std::size_t index : open) rects[index].setBottom(y);
            continue;
        }
        open.clear();
        for (const auto& [start, end] : runs) {
            open.push_back(rects.size());
            rects.emplace_back(QPoint(left + start, y), QPoint(left + end - 1, y));
        }
        std::swap(previous, runs);
    }
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

void InkOverlayWindow::prepareApplication() {
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

InkOverlayWindow::InkOverlayWindow(MainQueue& queue, const Clock& clock, OverlayWindowSystem* system)
    : queue_(queue),
      clock_(clock),
      system_(system),
      renderer_(clock),
      scheduler_(queue, [this] { setNeedsDisplay(); }),
      closeButton_(system, [this] { announceBoardClose(); }) {
    // Past the window manager: a frame of its own around the window would
    // have no empty input shape and would take every click.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint | Qt::WindowTransparentForInput);
    setTitle(QStringLiteral("Vellora drawing"));
    composited_ = system_ ? system_->compositing() : true;
    chooseSurface();
    animation_.setInterval(animationMilliseconds);
    QObject::connect(&animation_, &QTimer::timeout, [this] { animate(); });
    shapeSettle_.setSingleShot(true);
    QObject::connect(&shapeSettle_, &QTimer::timeout, [this] {
        if (!system_ || acceptsMouse_ || !isVisible() || !system_->aboutToPaint(winId())) return;
        std::weak_ptr<bool> alive = alive_;
        queue_.postAfter(shapeSettlePaintMs / 1000.0, [this, alive] {
            if (!alive.lock() || !isVisible()) return;
            settlingPaint_ = true;
            update(QRect(0, 0, 1, 1));
        });
    });
}

InkOverlayWindow::~InkOverlayWindow() {
    if (watching_ && beneath_) beneath_->stop();
    letGoBeneath();
    if (layer_) {
        if (pointerTaken_) layer_->givePointerBack();
        if (layerShown_) layer_->hide();
    } else if (system_ && pointerTaken_) {
        system_->givePointerBack();
    }
    if (system_ && handle()) system_->release(winId());
}

void InkOverlayWindow::chooseSurface() {
    // Without a compositor alpha means nothing to the X server, and a
    // window of another depth than the screen's makes what other programs
    // read off the screen undefined (xwd -root reads it black); the shape
    // alone cuts the window to its marks. Qt chooses the screen's own visual
    // for a surface without alpha. The depth stays for the window's life:
    // Qt 6.4 cannot paint a raster window made anew at another depth.
    alphaSurface_ = composited_;
    QSurfaceFormat format;
    format.setAlphaBufferSize(alphaSurface_ ? 8 : 0);
    setFormat(format);
}

void InkOverlayWindow::setModel(DrawingModel* model) {
    model_ = model;
    renderer_.setModel(model);
    setNeedsDisplay();
}

void InkOverlayWindow::setLibrary(ImageLibraryPort* library) {
    if (library) {
        images_ = std::make_unique<EncodedImageSource>([library](std::string_view id) -> std::optional<Bytes> {
            // An image deleted meanwhile is simply not drawn.
            try {
                Bytes data = library->data(id);
                if (data.empty()) return std::nullopt;
                return data;
            } catch (...) {
                return std::nullopt;
            }
        });
    } else {
        images_.reset();
    }
    renderer_.setImageSource(images_.get());
    setNeedsDisplay();
}

void InkOverlayWindow::setNeedsDisplay() {
    renderer_.modelChanged();
    scheduler_.modelChanged(model_ && model_->timer().has_value());
    // Many changes of one loop turn make one frame.
    if (renderPosted_) return;
    renderPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    queue_.post([this, alive] {
        if (!alive.lock() || !renderPosted_) return;
        renderPosted_ = false;
        if (waitingReplies_.empty()) {
            render();
            return;
        }
        // Replies wait for this frame: it goes to the screen now, not on a
        // later turn behind them.
        paintNow();
        sendWaitingReplies();
    });
}

void InkOverlayWindow::displayNow() {
    if (!renderPosted_) return;
    // Many devices at once would otherwise paint once per batch; within a
    // frame's time of the last early paint the turn's own render gathers
    // them.
    if (clock_.uptime() - lastEarlyPaint_ < earlyPaintSpacing) return;
    renderPosted_ = false;
    paintNow();
    sendWaitingReplies();
}

void InkOverlayWindow::afterFrame(std::function<void()> reply) {
    waitingReplies_.push_back(std::move(reply));
    // With a frame to come the replies go once it is painted; a reply that
    // is running now sends the rest itself, in order.
    if (renderPosted_ || sendingReplies_) return;
    sendWaitingReplies();
}

void InkOverlayWindow::paintNow() {
    render();
    if (layer_) {
        // The layer had the changed part as the frame was rendered.
        if (layerShown_) lastEarlyPaint_ = clock_.uptime();
        return;
    }
    if (!isVisible()) return;
    // The update request Qt would deliver on a later turn, delivered now:
    // the changed part is painted and handed to the window system at once.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
    lastEarlyPaint_ = clock_.uptime();
}

void InkOverlayWindow::sendWaitingReplies() {
    if (sendingReplies_) return;
    sendingReplies_ = true;
    std::weak_ptr<bool> alive = alive_;
    while (!waitingReplies_.empty()) {
        std::function<void()> reply = std::move(waitingReplies_.front());
        waitingReplies_.pop_front();
        reply();
        if (!alive.lock()) return;
    }
    sendingReplies_ = false;
}

void InkOverlayWindow::render() {
    if (!onScreen() || width() <= 0 || height() <= 0) return;
    const double ratio = devicePixelRatio();
    const QSize full = fullSize();
    const QSize size(std::max(1, static_cast<int>(std::ceil(full.width() * ratio))),
                     std::max(1, static_cast<int>(std::ceil(full.height() * ratio))));
    if (frame_.size() != size || frame_.devicePixelRatio() != ratio) {
        frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (frame_.isNull()) return;
        frame_.setDevicePixelRatio(ratio);
        drawn_ = QRegion();
        inkBounds_ = QRect();
    }
    // The frame is kept between renders and only its changed part painted.
    const InkRenderer::FrameUpdate painted = renderer_.paintFrame(frame_, QSizeF(full.width(), full.height()));
    scheduler_.framePainted(painted.needs);
    if (shaped()) {
        followBeneath();
        followInk();
        reshape(shapeThreshold() == drawnThreshold_ ? painted.changedPixels : QRegion(frame_.rect()));
    } else {
        if (fitted()) fitToInk(painted.changedPixels);
        updateFrameArea(painted.changedPixels);
    }
    const bool moving = renderer_.playback().isAnimating(clock_.uptime()) || !renderer_.lasers().isEmpty();
    if (moving && !animation_.isActive()) animation_.start();
    if (!moving && animation_.isActive()) animation_.stop();
}

void InkOverlayWindow::reshape(const QRegion& changed) {
    if (changed.isEmpty() || frame_.isNull()) return;
    const double ratio = frame_.devicePixelRatio();
    const int threshold = shapeThreshold();
    if (threshold != drawnThreshold_ || changed == QRegion(frame_.rect())) {
        drawnThreshold_ = threshold;
        drawn_ = drawnRegion(frame_, threshold);
    } else {
        // Only the changed parts are scanned for drawn pixels again, each
        // where it lies in the frame: the empty space between two far-apart
        // strokes is neither read nor sent again.
        QRegion found;
        for (const QRect& rect : changed) found += drawnRegion(frame_, rect, threshold);
        drawn_ = drawn_.subtracted(changed).united(found);
    }
    // The shape is in window pixels; a scaled frame is mapped back.
    QRegion shape = ratio == 1 ? drawn_ : QRegion();
    if (ratio != 1) {
        for (const QRect& rect : drawn_) {
            shape += QRect(static_cast<int>(rect.x() / ratio), static_cast<int>(rect.y() / ratio),
                           static_cast<int>(std::ceil(rect.width() / ratio)),
                           static_cast<int>(std::ceil(rect.height() / ratio)));
        }
    }
    setShape(shape.isEmpty() ? nothingShown() : shape);
    updateFrameArea(changed);
}

void InkOverlayWindow::setShape(const QRegion& shape) {
    // Each new shape makes the X server work out again what shows of every
    // window beneath; most frames keep the shape they had (a mark drawn
    // over, a picture beneath that changed, a laser fading inside its own
    // pixels).
    if (shape == shape_) return;
    shape_ = shape;
    setMask(shape);
}

void InkOverlayWindow::updateFrameArea(const QRegion& changed) {
    if (changed.isEmpty() || frame_.isNull()) return;
    if (layer_) {
        std::vector<OverlayLayer::Area> parts;
        parts.reserve(static_cast<std::size_t>(changed.rectCount()));
        for (const QRect& rect : changed) parts.push_back({rect.x(), rect.y(), rect.width(), rect.height()});
        layer_->frameChanged(parts);
        onFrameShown();
        return;
    }
    const double ratio = frame_.devicePixelRatio();
    // Only what was painted goes to the window system, however far apart
    // its parts lie. A pixel more each way covers a scaled frame's rounding;
    // none reaches past the window, where a paint would have nothing to show.
    const QPoint offset = fitOffset();
    QRegion area;
    for (const QRect& rect : changed) {
        area += QRect(static_cast<int>(rect.x() / ratio) - offset.x(), static_cast<int>(rect.y() / ratio) - offset.y(),
                      static_cast<int>(std::ceil(rect.width() / ratio)) + 1,
                      static_cast<int>(std::ceil(rect.height() / ratio)) + 1) &
                QRect(QPoint(), size());
    }
    if (!area.isEmpty()) update(area);
}

// Where the compositor blends a window whole into each part of the screen
// it draws anew, drawn pixels or not (a shape only masks that), every frame
// of a window dragged beneath a full-screen overlay blends the overlay over
// the whole path once more. Covering only the marks' area, the window is
// left out wherever nothing is drawn.
bool InkOverlayWindow::coversAllByNature() {
    // The mouse pen takes clicks anywhere; a laser trail and a stroke being
    // revealed change their extent with each frame; the spotlight dims the
    // whole screen.
    return acceptsMouse_ || !renderer_.lasers().isEmpty() || renderer_.playback().isAnimating(clock_.uptime()) ||
           (model_ && model_->spotlight().enabled);
}

QSize InkOverlayWindow::fullSize() const {
    return fullGeometry_.isValid() ? fullGeometry_.size() : size();
}

QPoint InkOverlayWindow::fitOffset() const {
    // Where the window was put, not where the server last said it is,
    // which it tells a while after the move.
    if (!fitted() || !fullGeometry_.isValid() || fit_.isEmpty()) return {};
    return fit_.topLeft();
}

QRect InkOverlayWindow::inkArea() {
    const QRect full(QPoint(), fullSize());
    if (coversAllByNature()) return full;
    if (inkBounds_.isEmpty()) return nothingToCover();
    const double ratio = frame_.isNull() ? 1.0 : frame_.devicePixelRatio();
    const QRect bounds(static_cast<int>(inkBounds_.x() / ratio), static_cast<int>(inkBounds_.y() / ratio),
                       static_cast<int>(std::ceil(inkBounds_.width() / ratio)) + 1,
                       static_cast<int>(std::ceil(inkBounds_.height() / ratio)) + 1);
    // Room around the marks, so a stroke being drawn reaches past the
    // window only every so often, not with each batch.
    const int margin = std::max(48, std::min(full.width(), full.height()) / 8);
    return bounds.adjusted(-margin, -margin, margin, margin) & full;
}

void InkOverlayWindow::fitToInk(const QRegion& changed) {
    if (frame_.isNull() || !fullGeometry_.isValid()) return;
    for (const QRect& rect : changed) inkBounds_ |= drawnRegion(frame_, rect, 1).boundingRect();
    const QRect wanted = inkArea();
    if (!fit_.contains(wanted)) {
        // Grows at once, before the new marks are painted: the pixels it
        // gains stay transparent until the frame with them is shown.
        fit_ = fit_ == nothingToCover() || fit_.isEmpty() ? wanted : fit_ | wanted;
        grewAt_ = clock_.uptime();
        applyFit();
    } else if (!shrinkPosted_) {
        // Marks taken away leave their room behind until the whole frame is
        // read again, a while later.
        shrinkPosted_ = true;
        std::weak_ptr<bool> alive = alive_;
        queue_.postAfter(fitShrinkSeconds, [this, alive] {
            if (alive.lock()) shrinkToInk();
        });
    }
}

void InkOverlayWindow::shrinkToInk() {
    shrinkPosted_ = false;
    if (!fitted() || frame_.isNull() || !onScreen()) return;
    const double sinceGrown = clock_.uptime() - grewAt_;
    if ((model_ && !model_->drafts().empty()) || sinceGrown < fitShrinkSeconds) {
        // A stroke still being drawn keeps its room.
        shrinkPosted_ = true;
        std::weak_ptr<bool> alive = alive_;
        queue_.postAfter(std::max(0.1, fitShrinkSeconds - sinceGrown), [this, alive] {
            if (alive.lock()) shrinkToInk();
        });
        return;
    }
    // Marks taken away left their old bounds behind: the whole frame is
    // read again.
    inkBounds_ = drawnRegion(frame_, 1).boundingRect();
    const QRect wanted = inkArea();
    if (!fit_.contains(wanted)) {
        fit_ |= wanted;
    } else if (wanted == nothingToCover() || static_cast<double>(wanted.width()) * wanted.height() <
                                                 fitShrinkShare * static_cast<double>(fit_.width()) * fit_.height()) {
        fit_ = wanted;
    } else {
        return;
    }
    applyFit();
}

void InkOverlayWindow::applyFit() {
    if (!fullGeometry_.isValid() || fit_.isEmpty()) return;
    const QRect place(fullGeometry_.topLeft() + fit_.topLeft(), fit_.size());
    if (geometry() == place) return;
    setGeometry(place);
    // The window shows the frame's part at its new place, all of it, in
    // the same turn as the move: a compositor would show the pixels it
    // gained as the server left them until then.
    update(QRect(QPoint(), place.size()));
    if (isVisible()) {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(this, &request);
    }
}

int InkOverlayWindow::shapeThreshold() const {
    if (!beneathImage_.isNull() && beneathImage_.size() == frame_.size()) return blendedAlphaThreshold;
    if (watching_) return 255;
    return shapeAlphaThreshold;
}

bool InkOverlayWindow::drawsSeeThrough() {
    if (!model_) return false;
    if (model_->spotlight().enabled || !renderer_.lasers().isEmpty()) return true;
    const auto seeThrough = [](const InkStroke& stroke) {
        const Tool* owner = tool::ofMark(stroke.tool);
        return owner && owner->ink == ToolInk::seeThrough;
    };
    const std::vector<InkStroke>& strokes = model_->strokes();
    if (std::any_of(strokes.begin(), strokes.end(), seeThrough)) return true;
    for (const auto& [client, stroke] : model_->drafts())
        if (seeThrough(stroke)) return true;
    return false;
}

void InkOverlayWindow::followBeneath() {
    const bool seeThrough = shaped() && isVisible() && drawsSeeThrough();
    if (seeThrough && (!beneath_ || beneathUnavailable_)) {
        if (!approximationTold_ && onSeeThroughApproximated) {
            approximationTold_ = true;
            announceSeeThroughApproximated();
        }
        return;
    }
    const ScreenRect area = beneathArea();
    // The picture leaves out this window alone: the program's other
    // windows beneath it must show as they are, since they take clicks.
    const auto over = seeThrough ? static_cast<ScreenBeneath::WindowId>(winId()) : ScreenBeneath::WindowId{};
    if (seeThrough && (!watching_ || !(watchedArea_ == area) || watchedOver_ != over)) {
        watching_ = true;
        watchedArea_ = area;
        watchedOver_ = over;
        std::weak_ptr<bool> alive = alive_;
        ScreenBeneath::Callbacks callbacks;
        callbacks.onPicture = [this, alive](ScreenBeneath::Picture picture) {
            if (alive.lock()) beneathPictured(std::move(picture));
        };
        callbacks.onUnavailable = [this, alive] {
            if (!alive.lock()) return;
            beneathUnavailable_ = true;
            // A picture from before would no longer follow the screen.
            stopWatchingBeneath();
            setNeedsDisplay();
        };
        beneath_->watch(area, over, std::move(callbacks));
    } else if (!seeThrough && watching_) {
        stopWatchingBeneath();
    }
}

ScreenRect InkOverlayWindow::beneathArea() const {
    // Its frame's size from the screen's corner, which a fractional scale
    // can make a pixel larger than the screen; a picture of any other size
    // would never be used.
    return ScreenRect{screenFrame_.x, screenFrame_.y, static_cast<double>(frame_.width()),
                      static_cast<double>(frame_.height())};
}

void InkOverlayWindow::followInk() {
    // Cut to its marks, the window gives pixels back to the screen wherever
    // a moving stroke's tail leaves them (the smoothing bends its last
    // stretch towards each new point, the reveal moves on), several times
    // a second while a phone draws; the server would ask each program
    // beneath to draw those pixels again (every window there, the
    // program's own main window too), though they show what the server
    // showed before. Held, the windows draw into memory the server keeps
    // and it puts their pixels back itself.
    const double now = clock_.uptime();
    const bool moving = shaped() && isVisible() && beneath_ && model_ &&
                        (!model_->drafts().empty() || renderer_.playback().isAnimating(now));
    const bool began = moving && !inkMoving_;
    inkMoving_ = moving;
    if (moving) inkMovedAt_ = now;
    const bool wanted = moving || (holding_ && shaped() && isVisible() && now - inkMovedAt_ < inkHoldSeconds);
    if (!wanted) {
        letGoBeneath();
        return;
    }
    const ScreenRect area = beneathArea();
    // A new stroke also takes in the windows shown since the last.
    if (!holding_ || began || !(heldArea_ == area)) {
        holding_ = true;
        heldArea_ = area;
        beneath_->hold(area, static_cast<ScreenBeneath::WindowId>(winId()));
    }
    if (moving || inkCheckPosted_) return;
    inkCheckPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    queue_.postAfter(inkMovedAt_ + inkHoldSeconds - now, [this, alive] {
        if (!alive.lock()) return;
        inkCheckPosted_ = false;
        followInk();
    });
}

void InkOverlayWindow::letGoBeneath() {
    if (holding_ && beneath_) beneath_->letGo();
    holding_ = false;
    inkMoving_ = false;
}

void InkOverlayWindow::stopWatchingBeneath() {
    if (watching_ && beneath_) beneath_->stop();
    watching_ = false;
    // The image borrows the picture's pixels.
    beneathImage_ = QImage();
    beneathPicture_.reset();
}

void InkOverlayWindow::beneathPictured(ScreenBeneath::Picture picture) {
    if (!watching_ || !picture || picture->width <= 0 || picture->height <= 0) return;
    // Borrows the pixels; the picture is kept beside the image.
    beneathImage_ =
        QImage(picture->pixels.data(), picture->width, picture->height, picture->width * 4, QImage::Format_RGB32);
    beneathPicture_ = std::move(picture);
    if (!shaped() || frame_.isNull()) return;
    // A first picture lets the faint pixels in; a later one only changes
    // what shows through the see-through ones.
    if (shapeThreshold() != drawnThreshold_) {
        reshape(frame_.rect());
    } else {
        updateFrameArea(drawn_.boundingRect());
    }
}

void InkOverlayWindow::setScreenBeneath(ScreenBeneath* beneath) {
    stopWatchingBeneath();
    letGoBeneath();
    beneath_ = beneath;
    beneathUnavailable_ = false;
    setNeedsDisplay();
}

void InkOverlayWindow::animate() {
    if (model_) {
        std::unordered_set<std::string> lasers;
        for (const auto& [client, stroke] : model_->drafts()) {
            if (tool::leavesTrail(stroke.tool)) lasers.insert(stroke.id);
        }
        renderer_.lasers().retain(lasers, clock_.uptime());
    }
    render();
}

void InkOverlayWindow::paintEvent(QPaintEvent* event) {
    // The desktop may hear of the input shape's change before the picture
    // or after it. One pixel painted again a while after the last picture,
    // its shape changed well before, carries the shape whatever the order
    // was; it is the same pixel, so nothing on the screen changes.
    if (system_ && !acceptsMouse_) {
        if (std::exchange(settlingPaint_, false)) {
            if (++settleStep_ < std::size(shapeSettleMs)) shapeSettle_.start(shapeSettleMs[settleStep_]);
        } else if (system_->aboutToPaint(winId())) {
            settleStep_ = 0;
            shapeSettle_.start(shapeSettleMs[0]);
        }
    }
    QPainter painter(this);
    const double ratio = frame_.devicePixelRatio();
    // Cut to its marks, the window blends its see-through pixels itself.
    const bool overBeneath =
        shaped() && !frame_.isNull() && !beneathImage_.isNull() && beneathImage_.size() == frame_.size();
    // Only the event's region is painted. The backing store hands its
    // pixels to the X server through shared memory and waits for the
    // server to have read the last ones only where the new region meets
    // them; a pixel painted outside it, in two steps here, could be read
    // half done and stay so on the screen.
    const QPoint offset = fitOffset();
    for (const QRect& rect : event->region()) {
        const QRect area = rect & QRect(QPoint(), size());
        if (area.isEmpty()) continue;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (frame_.isNull()) {
            painter.fillRect(area, Qt::transparent);
            continue;
        }
        const QRectF source((area.x() + offset.x()) * ratio, (area.y() + offset.y()) * ratio, area.width() * ratio,
                            area.height() * ratio);
        if (overBeneath) {
            painter.drawImage(area, beneathImage_, source);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.drawImage(area, frame_, source);
    }
    painter.end();
    if (system_) system_->painted(winId());
    if (!frame_.isNull()) onFrameShown();
}

bool InkOverlayWindow::event(QEvent* event) {
    // Qt turns every exposure of a window that already shows into a paint of
    // the whole window, handed to the window system whole. A window cut to
    // its marks is exposed wherever its shape grows, with nearly every frame
    // a phone draws, and only there: the exposed part is enough, and the
    // frame that grew the shape paints that part anyway. The first exposure
    // still paints everything.
    if (event->type() == QEvent::Paint && shaped() && !layer_) {
        const QRegion exposed = static_cast<QPaintEvent*>(event)->region();
        update(exposed.isEmpty() ? QRegion(QRect(QPoint(), size())) : exposed);
        return true;
    }
    return QRasterWindow::event(event);
}

void InkOverlayWindow::setFrame(const ScreenRect& frame, double topInset, double bottomInset) {
    screenFrame_ = frame;
    // The hub measures screens in device pixels; Qt places windows in its
    // scaled units, which keep a screen's top-left corner where it is and
    // divide distances from it by the screen's pixel ratio.
    const QScreen* screen = QGuiApplication::screenAt(QPoint(static_cast<int>(frame.x), static_cast<int>(frame.y)));
    scale_ = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    renderer_.view().topInset = topInset / scale_;
    renderer_.view().bottomInset = bottomInset / scale_;
    if (frame.width > 0 && frame.height > 0) {
        fullGeometry_ = QRect(static_cast<int>(frame.x), static_cast<int>(frame.y),
                              static_cast<int>(std::lround(frame.width / scale_)),
                              static_cast<int>(std::lround(frame.height / scale_)));
        if (fitted()) {
            // Marks already drawn keep the whole screen until the next
            // frame has found them again.
            fit_ = inkBounds_.isEmpty() ? nothingToCover() : QRect(QPoint(), fullGeometry_.size());
            applyFit();
        } else {
            setGeometry(fullGeometry_);
        }
    }
    placeCloseButton();
    // The layer follows the target monitor.
    if (layer_ && layerShown_) showInLayer();
    if (pointerTaken_) applyClickThrough();
    setNeedsDisplay();
}

void InkOverlayWindow::setLayer(OverlayLayer* layer) {
    layer_ = layer;
    // The desktop blends the layer's translucent pixels over the screen.
    if (layer_) composited_ = alphaSurface_ = true;
}

void InkOverlayWindow::showInLayer() {
    layerShown_ = true;
    std::weak_ptr<bool> alive = alive_;
    layer_->show(
        {static_cast<int>(screenFrame_.x), static_cast<int>(screenFrame_.y),
         static_cast<int>(std::lround(screenFrame_.width)), static_cast<int>(std::lround(screenFrame_.height))},
        [this, alive]() -> std::optional<OverlayLayer::Frame> {
            if (!alive.lock() || frame_.isNull()) return std::nullopt;
            return OverlayLayer::Frame{frame_.constBits(), frame_.width(), frame_.height(),
                                       static_cast<std::ptrdiff_t>(frame_.bytesPerLine())};
        });
}

void InkOverlayWindow::orderFront() {
    if (layer_) {
        showInLayer();
        applyClickThrough();
        setNeedsDisplay();
        return;
    }
    if (shaped()) setShape(frame_.isNull() ? nothingShown() : mask());
    show();
    raise();
    // The close button stays one step above the overlay.
    if (system_) {
        system_->keepOnTop(winId(), OverlayWindowSystem::Layer::overlay);
    } else if (closeButton_.showing()) {
        closeButton_.raise();
    }
    applyClickThrough();
    setNeedsDisplay();
}

void InkOverlayWindow::orderOut() {
    animation_.stop();
    stopWatchingBeneath();
    letGoBeneath();
    if (layer_) {
        layerShown_ = false;
        layer_->hide();
        applyClickThrough();
        return;
    }
    if (system_ && handle()) system_->release(winId());
    hide();
    applyClickThrough();
}

void InkOverlayWindow::setAcceptsMouse(bool accepts) {
    if (acceptsMouse_ == accepts) return;
    acceptsMouse_ = accepts;
    if (!accepts && drawing_) mouseInk("end", QPointF());
    drawing_ = false;
    setCursor(accepts ? Qt::CrossCursor : Qt::ArrowCursor);
    // The mouse pen takes the whole screen at once, before the window takes
    // clicks: Qt gives it an input shape of the size it has then. Without
    // the pen the window gives the room back.
    if (fitted()) {
        if (accepts) {
            fit_ = QRect(QPoint(), fullSize());
            applyFit();
        }
        setNeedsDisplay();
    }
    applyClickThrough();
}

void InkOverlayWindow::applyClickThrough() {
    if (layer_) {
        if (acceptsMouse_ && layerShown_) {
            pointerTaken_ = true;
            std::weak_ptr<bool> alive = alive_;
            layer_->takePointer([this, alive](OverlayLayer::PointerPhase phase, double x, double y) {
                if (!alive.lock()) return;
                pointerFromSystem(phase == OverlayLayer::PointerPhase::press ? OverlayWindowSystem::PointerPhase::press
                                  : phase == OverlayLayer::PointerPhase::drag
                                      ? OverlayWindowSystem::PointerPhase::drag
                                      : OverlayWindowSystem::PointerPhase::release,
                                  x, y);
            });
        } else if (pointerTaken_) {
            pointerTaken_ = false;
            layer_->givePointerBack();
        }
        return;
    }
    const bool bySystem = acceptsMouse_ && shaped() && system_ && isVisible();
    // On X11 Qt gives the window an empty XFixes input shape for this flag,
    // on its own connection, so the shape is in place before the window is
    // first mapped and never races the map.
    setFlag(Qt::WindowTransparentForInput, !acceptsMouse_ || bySystem);
    if (bySystem) {
        pointerTaken_ = true;
        std::weak_ptr<bool> alive = alive_;
        system_->takePointer(static_cast<int>(screenFrame_.x), static_cast<int>(screenFrame_.y),
                             static_cast<int>(std::lround(screenFrame_.width)),
                             static_cast<int>(std::lround(screenFrame_.height)),
                             [this, alive](OverlayWindowSystem::PointerPhase phase, double x, double y) {
                                 if (alive.lock()) pointerFromSystem(phase, x, y);
                             });
    } else if (pointerTaken_) {
        pointerTaken_ = false;
        system_->givePointerBack();
    }
}

void InkOverlayWindow::pointerFromSystem(OverlayWindowSystem::PointerPhase phase, double x, double y) {
    if (!acceptsMouse_) return;
    // Already in device pixels from the screen's corner.
    const Point at{x, y};
    switch (phase) {
        case OverlayWindowSystem::PointerPhase::press:
            drawing_ = true;
            deviceMouseInk("begin", at);
            break;
        case OverlayWindowSystem::PointerPhase::drag:
            if (drawing_) deviceMouseInk("points", at);
            break;
        case OverlayWindowSystem::PointerPhase::release:
            if (!drawing_) return;
            drawing_ = false;
            deviceMouseInk("end", at);
            break;
    }
}

void InkOverlayWindow::compositingChanged() {
    if (layer_) return;
    const bool composited = system_ ? system_->compositing() : true;
    if (composited == composited_) return;
    const bool wasShaped = shaped();
    composited_ = composited;
    if (shaped() == wasShaped) return;
    if (!shaped()) {
        setMask(QRegion());
        shape_ = QRegion();
    }
    // The shape, or the marks' area, must be found in the whole frame: a
    // new one is painted whole. Until then the window covers the screen.
    frame_ = QImage();
    drawn_ = QRegion();
    inkBounds_ = QRect();
    if (fullGeometry_.isValid()) {
        fit_ = QRect(QPoint(), fullGeometry_.size());
        setGeometry(fullGeometry_);
    }
    if (!shaped()) {
        stopWatchingBeneath();
        letGoBeneath();
    }
    applyClickThrough();
    setNeedsDisplay();
}

void InkOverlayWindow::receiveRemoteInk(const InkStroke& stroke) {
    renderer_.playback().receive(stroke, clock_.uptime());
    setNeedsDisplay();
}

void InkOverlayWindow::laserMoved(const InkStroke& stroke) {
    renderer_.lasers().update(stroke, clock_.uptime());
    setNeedsDisplay();
}

void InkOverlayWindow::setScreenFrame(std::optional<Bytes> jpeg) {
    if (!jpeg) {
        renderer_.setScreenFrame(std::nullopt);
    } else {
        QImage decoded =
            QImage::fromData(reinterpret_cast<const uchar*>(jpeg->data()), static_cast<int>(jpeg->size()), "JPEG");
        renderer_.setScreenFrame(decoded.isNull() ? std::nullopt : std::optional<QImage>(std::move(decoded)));
    }
    setNeedsDisplay();
}

bool InkOverlayWindow::hasScreenFrame() const {
    return renderer_.hasScreenFrame();
}

QImage InkOverlayWindow::renderStill(const QImage* backdrop, int width, SpotlightLayer spotlight) {
    const QSizeF bounds = screenFrame_.width > 0 && screenFrame_.height > 0
                              ? QSizeF(screenFrame_.width, screenFrame_.height)
                              : QSizeF(this->width(), height());
    return renderer_.snapshot(
        bounds, width,
        spotlight == SpotlightLayer::drawn ? InkRenderer::SpotlightLayer::drawn : InkRenderer::SpotlightLayer::leftOut,
        backdrop);
}

std::optional<Bytes> InkOverlayWindow::snapshot(const std::optional<Bytes>& background, int width,
                                                SpotlightLayer spotlight) {
    QImage backdrop;
    if (background) {
        backdrop =
            QImage::fromData(reinterpret_cast<const uchar*>(background->data()), static_cast<int>(background->size()));
        if (backdrop.isNull()) return std::nullopt;
    }
    const QImage image = renderStill(backdrop.isNull() ? nullptr : &backdrop, width, spotlight);
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return Bytes(png.begin(), png.end());
}

std::optional<RgbaImage> InkOverlayWindow::snapshotImage(const std::optional<RgbaImage>& background, int width,
                                                         SpotlightLayer spotlight, const ImageCodec&) {
    QImage backdrop;
    if (background && !background->empty()) {
        // Borrows the pixels; the picture outlives the rendering.
        backdrop = QImage(background->pixels.data(), background->width, background->height, background->width * 4,
                          QImage::Format_RGBA8888);
    }
    const QImage image =
        renderStill(backdrop.isNull() ? nullptr : &backdrop, width, spotlight).convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    RgbaImage out(image.width(), image.height());
    const auto row = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) std::memcpy(out.at(0, y), image.constScanLine(y), row);
    return out;
}

void InkOverlayWindow::setMouseTool(const std::optional<std::string>& tool, double hintUntil) {
    renderer_.view().mouseTool = tool;
    renderer_.view().mouseHintUntil = hintUntil;
    setNeedsDisplay();
}

void InkOverlayWindow::setParticipantCard(std::vector<std::string> lines, double shownUntil, CardPinning pinning) {
    OverlayViewState& view = renderer_.view();
    view.showsParticipants = true;
    view.participantLines = std::move(lines);
    view.participantsShownUntil = pinning == CardPinning::pinned ? std::numeric_limits<double>::infinity() : shownUntil;
    setNeedsDisplay();
}

void InkOverlayWindow::setZoomHint(const std::string& text) {
    renderer_.view().zoomHint = text;
    setNeedsDisplay();
}

void InkOverlayWindow::setBoardCloseButton(bool shown) {
    if (shown == closeButton_.showing()) {
        if (shown) placeCloseButton();
        return;
    }
    if (!shown) {
        closeButton_.hide();
        return;
    }
    // The hint tells the presenter how to leave the board.
    renderer_.view().boardHintUntil = clock_.now() + boardHintSeconds;
    showCloseButton();
    setNeedsDisplay();
}

void InkOverlayWindow::placeCloseButton() {
    if (closeButton_.showing()) showCloseButton();
}

void InkOverlayWindow::showCloseButton() {
    closeButton_.show(static_cast<int>(screenFrame_.x),
                      static_cast<int>(std::lround(screenFrame_.y + renderer_.view().topInset)));
}

void InkOverlayWindow::mouseInk(const char* kind, QPointF position) {
    // Back in the device pixels the hub measures the screen in.
    const QPointF onScreen = position + QPointF(fitOffset());
    deviceMouseInk(kind, Point{onScreen.x() * scale_, onScreen.y() * scale_});
}

void InkOverlayWindow::deviceMouseInk(const char* kind, Point devicePosition) {
    announceMouseInk(kind, devicePosition);
}

void InkOverlayWindow::mousePressEvent(QMouseEvent* event) {
    if (!acceptsMouse_ || event->button() != Qt::LeftButton) return;
    drawing_ = true;
    mouseInk("begin", event->position());
}

void InkOverlayWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!acceptsMouse_ || !drawing_) return;
    mouseInk("points", event->position());
}

void InkOverlayWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!acceptsMouse_ || !drawing_ || event->button() != Qt::LeftButton) return;
    drawing_ = false;
    mouseInk("end", event->position());
}

}  // namespace vel
