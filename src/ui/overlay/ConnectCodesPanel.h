#pragma once

#include <QRasterWindow>
#include <functional>
#include <string>
#include <vector>

#include "app/ports/CodesPanel.h"
#include "app/ports/OverlayWindowSystem.h"
#include "app/ports/QrImage.h"

namespace vel {

// The floating card with the connection codes: one QR code per link with a
// line under it, and a close control. It sizes itself to its codes, sits
// centred on a screen one step above the overlay, and never takes focus, so
// its first click works while another program is active. Main thread only.
class ConnectCodesPanel final : public QRasterWindow, public CodesPanel {
public:
    struct Code {
        std::string caption;
        QrImage image;

        bool operator==(const Code&) const = default;
    };
    // Layout constants, in pixels.
    static constexpr int padding = 24;
    static constexpr int gap = 24;
    static constexpr int captionHeight = 28;
    static constexpr int closeSize = 24;

    explicit ConnectCodesPanel(OverlayWindowSystem* system);
    ~ConnectCodesPanel() override;

    // Where the codes come from, asked at every show so the card follows the
    // hub's current links.
    std::function<std::vector<Code>()> codes;
    // The close control was clicked.
    std::function<void()> onClose;

    void show(const Screen& screen) override;
    void hide() override;
    bool visible() const override { return shown_; }

    // The card's size for these codes: side by side, each with its caption.
    static QSize fittingSize(const std::vector<Code>& codes);
    // The close control's place on a card of this width.
    static QRect closeRect(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OverlayWindowSystem* system_;
    std::vector<Code> shownCodes_;
    bool shown_ = false;
};

}  // namespace vel
