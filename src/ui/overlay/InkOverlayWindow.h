#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QRegion>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "app/Published.h"
#include "app/ports/InkOverlay.h"
#include "app/ports/OverlayLayer.h"
#include "app/ports/OverlayWindowSystem.h"
#include "app/ports/ScreenBeneath.h"
#include "base/Clock.h"
#include "base/MainQueue.h"
#include "drawing/OverlayRedrawScheduler.h"
#include "ui/overlay/BoardCloseButton.h"
#include "ui/overlay/InkRenderer.h"

namespace vel {

// The overlay panel: a frameless window over the whole target screen, above
// every other window and on every workspace, that never takes focus and lets
// clicks through unless the presenter draws with the mouse. With a
// compositor it is translucent; without one it has the screen's own depth,
// and only the pixels the renderer actually draws are part of the window (an
// X bounding shape), so the desktop shows everywhere else instead of going
// black. Main thread only.
class InkOverlayWindow final : public QRasterWindow, public InkOverlay {
public:
    // `system` may be null (no window-system adapter): the window then keeps
    // to Qt's own flags and assumes a compositor. Queue, clock and system
    // outlive the window.
    InkOverlayWindow(MainQueue& queue, const Clock& clock, OverlayWindowSystem* system);
    ~InkOverlayWindow() override;

    // Call before the application object is made. Qt holds every window
    // update back up to 5 ms to gather other events first; the overlay's
    // frames are already gathered once per loop turn, and a device's pen
    // should reach the screen without that wait. A value the user set wins.
    static void prepareApplication();

    void setModel(DrawingModel* model) override;
    void setLibrary(ImageLibraryPort* library) override;
    void setNeedsDisplay() override;
    void displayNow() override;
    void afterFrame(std::function<void()> reply) override;
    void setFrame(const ScreenRect& frame, double topInset, double bottomInset) override;
    void orderFront() override;
    void orderOut() override;
    void setAcceptsMouse(bool accepts) override;
    void receiveRemoteInk(const InkStroke& stroke) override;
    void laserMoved(const InkStroke& stroke) override;
    void setScreenFrame(std::optional<Bytes> jpeg) override;
    bool hasScreenFrame() const override;
    std::optional<Bytes> snapshot(const std::optional<Bytes>& background, int width, SpotlightLayer spotlight) override;
    // Straight from pixels to pixels: no codec runs on this thread.
    std::optional<RgbaImage> snapshotImage(const std::optional<RgbaImage>& background, int width,
                                           SpotlightLayer spotlight, const ImageCodec& codec) override;
    void setMouseTool(const std::optional<std::string>& tool, double hintUntil) override;
    void setParticipantCard(std::vector<std::string> lines, double shownUntil, CardPinning pinning) override;
    void setZoomHint(const std::string& text) override;
    void setBoardCloseButton(bool shown) override;

    // Where the overlay is cut to its marks, its see-through ones (the
    // spotlight's dim, the highlighter, laser trails) are laid over a
    // picture of what lies beneath, taken from here while they show; null
    // (or a screen that cannot be pictured) leaves them drawn as the shape
    // alone allows, and says so once through onSeeThroughApproximated.
    // Outlives the window.
    void setScreenBeneath(ScreenBeneath* beneath);

    // Where the desktop shows the overlay in a layer of its own (wlroots
    // desktops, which read no X input shape), the frames go there and the
    // window itself is never shown; null keeps to the window. Call before
    // the overlay is first ordered front; the layer outlives the window.
    void setLayer(OverlayLayer* layer);

    // A compositor started or stopped: switches between translucency and the
    // drawn-pixels shape. A window made without a compositor keeps the
    // screen's depth and its shape when one starts.
    void compositingChanged();

    InkRenderer& renderer() { return renderer_; }
    BoardCloseButton& closeButton() { return closeButton_; }
    // The last frame as it went to the screen.
    const QImage& lastFrame() const { return frame_; }
    // Called after each paint of the window from the latest frame (the
    // moment a change reaches the window system).
    Hook<InkOverlayWindow> onFrameShown;

    // The pixels of a frame that carry a mark (faint antialiasing fringes
    // left out), as rows of runs merged into rectangles where consecutive
    // rows repeat the same runs: the window's shape without a compositor.
    // `threshold` is the least alpha that counts as drawn.
    static QRegion drawnRegion(const QImage& frame, int threshold = 96);
    // The same for the part of the frame within `area`.
    static QRegion drawnRegion(const QImage& frame, const QRect& area, int threshold);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The surface format for the compositing state; takes effect when the
    // native window is made.
    void chooseSurface();
    // The canvas as a still image over an optional backdrop.
    QImage renderStill(const QImage* backdrop, int width, SpotlightLayer spotlight);
    void render();
    // Renders and hands the frame to the window system before returning.
    void paintNow();
    void sendWaitingReplies();
    // Who takes the mouse while the presenter draws with it: the window
    // itself, or, where it exists only where it has drawn, the window
    // system on its behalf.
    void applyClickThrough();
    void pointerFromSystem(OverlayWindowSystem::PointerPhase phase, double x, double y);
    void animate();
    void placeCloseButton();
    void showCloseButton();
    void mouseInk(const char* kind, QPointF position);
    // Whether the model shows anything see-through over the screen.
    bool drawsSeeThrough();
    // Starts or stops the picture of what lies beneath as the frame needs it.
    void followBeneath();
    void beneathPictured(ScreenBeneath::Picture picture);
    // No more pictures of what lies beneath, and none kept.
    void stopWatchingBeneath();
    // Holds the windows beneath in the X server's memory while ink moves
    // (a stroke in progress, remote ink revealed) and a while after.
    void followInk();
    void letGoBeneath();
    // The device pixels the window covers on the screen.
    ScreenRect beneathArea() const;
    // The least alpha of a pixel in the shape: faint ones too once they can
    // be laid over what lies beneath, only opaque ones while that picture
    // is on its way (so nothing shows dark meanwhile), else the fringes
    // that would show dark are left out.
    int shapeThreshold() const;
    // The shape of the window from the drawn pixels, for the whole frame or
    // only where it changed (device pixels).
    void reshape(const QRegion& changed);
    // Hands the window system a new shape (window pixels).
    void setShape(const QRegion& shape);
    // Asks for a paint of a changed part of the frame (device pixels).
    void updateFrameArea(const QRegion& changed);
    // With a compositor: the window covers only what its marks need.
    bool fitted() const { return !layer_ && !shaped() && system_ && system_->fitsOverlayToMarks(); }
    bool coversAllByNature();
    void fitToInk(const QRegion& changed);
    void shrinkToInk();
    QRect inkArea();
    void applyFit();
    QPoint fitOffset() const;
    QSize fullSize() const;
    void deviceMouseInk(const char* kind, Point devicePosition);
    // Whether the frames reach the screen: the window shows, or the layer.
    bool onScreen() const { return layer_ ? layerShown_ : isVisible(); }
    void showInLayer();

    MainQueue& queue_;
    const Clock& clock_;
    OverlayWindowSystem* system_;
    OverlayLayer* layer_ = nullptr;
    bool layerShown_ = false;
    InkRenderer renderer_;
    std::unique_ptr<ImageSource> images_;
    DrawingModel* model_ = nullptr;
    OverlayRedrawScheduler scheduler_;
    BoardCloseButton closeButton_;
    QTimer animation_;
    // The picture that settles the input shape after the last one.
    QTimer shapeSettle_;
    bool settlingPaint_ = false;
    std::size_t settleStep_ = 0;
    QImage frame_;
    // Without a compositor: the frame's drawn pixels, the window's shape,
    // and the threshold it was found with.
    QRegion drawn_;
    int drawnThreshold_ = 96;
    // The shape the window system has, in window pixels; sent again only
    // when it changes.
    QRegion shape_;
    // The whole screen's place, and the part of it the window covers now
    // (window units from the screen's corner); the frame stays the whole
    // screen's.
    QRect fullGeometry_;
    QRect fit_;
    // Where the frame has drawn pixels, found in the parts that changed
    // since the whole frame was last read: it only grows between reads.
    QRect inkBounds_;
    bool shrinkPosted_ = false;
    double grewAt_ = -1e9;
    ScreenBeneath* beneath_ = nullptr;
    bool watching_ = false;
    ScreenRect watchedArea_;
    ScreenBeneath::WindowId watchedOver_ = 0;
    bool beneathUnavailable_ = false;
    bool approximationTold_ = false;
    bool holding_ = false;
    ScreenRect heldArea_;
    // Whether ink moved at the latest render, and when it last did (uptime).
    bool inkMoving_ = false;
    double inkMovedAt_ = -1e9;
    bool inkCheckPosted_ = false;
    // What lies beneath, and the same pixels as an image.
    ScreenBeneath::Picture beneathPicture_;
    QImage beneathImage_;
    ScreenRect screenFrame_;
    // Device pixels per Qt unit on the target screen.
    double scale_ = 1;
    bool acceptsMouse_ = false;
    bool pointerTaken_ = false;
    bool drawing_ = false;
    bool composited_ = true;
    // Whether the window was made with an alpha channel (a compositor ran).
    bool alphaSurface_ = true;
    // Cut to its drawn pixels rather than blended by a compositor.
    bool shaped() const { return !(composited_ && alphaSurface_); }
    bool renderPosted_ = false;
    double lastEarlyPaint_ = -1e9;
    // Device replies held until the frame showing their batches is painted.
    std::deque<std::function<void()>> waitingReplies_;
    bool sendingReplies_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vel
