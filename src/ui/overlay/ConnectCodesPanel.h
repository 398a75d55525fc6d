#pragma once

#include <QFont>
#include <QImage>
#include <QRasterWindow>
#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/CodesPanel.h"
#include "app/ports/OverlayWindowSystem.h"
#include "app/ports/QrImage.h"
#include "ui/main/CodesCard.h"

class QPainter;

namespace vel {

// The floating card with the connection codes: the codes card view model's
// header, its two columns (a code, or what stands in for one, with a title
// and a line under it) and the key hint. It sizes itself to its content,
// sits centred on a screen one step above the overlay, and never takes
// focus, so its first click works while another program is active. Main
// thread only.
class ConnectCodesPanel final : public QRasterWindow, public CodesPanel {
public:
    // What the card shows: the view model and the codes of its two tiles
    // (none where the view model has no tile or the code could not be made).
    struct Content {
        ui::CodesCard card;
        std::optional<QrImage> encrypted;
        std::optional<QrImage> anyBrowser;
    };

    // Layout constants, in pixels.
    static constexpr int padding = 28;
    static constexpr int rowSpacing = 20;
    static constexpr int columnWidth = 266;
    static constexpr int columnGap = 28;
    static constexpr int columnSpacing = 12;
    static constexpr int tileSide = 264;
    static constexpr int tileMargin = 12;
    static constexpr int codeSide = tileSide - 2 * tileMargin;
    static constexpr int closeSize = 26;
    static constexpr int cardWidth = 2 * padding + 2 * columnWidth + columnGap;

    // One thing drawn on the card, where it goes.
    struct Piece {
        enum class Kind { text, symbol, tile, placeholder, button };
        Kind kind = Kind::text;
        QRect rect;
        std::string text;
        QFont font;
        // A theme token.
        std::string colour = "ink";
        // Kind::tile: which column's code (0 encrypted, 1 any browser).
        int column = 0;
        // Kind::placeholder: drawn on a paper-2 plate.
        bool plate = false;
        // Kind::text: centred in its line rather than from the left.
        bool centred = false;
        // Kind::button: what pressing it does.
        std::optional<ui::Intent> intent;
    };
    struct Layout {
        QSize size;
        QRect close;
        std::vector<Piece> pieces;
    };

    // Where the content comes from, asked at every show and refresh so the
    // card follows the hub.
    using ContentSource = std::function<Content()>;
    // A control of the card was pressed: the close button, or turning on
    // drawing from any browser.
    using IntentHandler = std::function<void(const ui::Intent&)>;

    ConnectCodesPanel(OverlayWindowSystem* system, ContentSource content, IntentHandler onIntent);
    ~ConnectCodesPanel() override;

    void show(const Screen& screen) override;
    void hide() override;
    bool visible() const override { return shown_; }
    // One of the card's buttons was pressed, by the mouse or through its
    // press action: its intent goes to the handler.
    void press(const ui::Intent& intent);
    // The hub changed: while shown, the card is read again on a later turn
    // of the loop (once for a burst of changes), resized and re-centred.
    void contentChanged();

    // Where everything goes for this content. Texts wrap inside their
    // column; nothing widens the card.
    static Layout layout(const Content& content);
    // The square the code of column `column` is drawn in, whole pixels per
    // module and centred in the tile; empty when the column has no tile.
    static QRect codeRect(const Layout& layout, int column, const QrImage& code);
    const Layout& currentLayout() const { return layout_; }
    // What the card shows now (read at its last layout).
    const Content& shownContent() const { return current_; }
    // The card for this content as a picture, for a person to look at.
    static QImage picture(const Content& content);
    // Rises each time the card is laid out again, so its accessible pieces
    // are made afresh.
    int layoutSerial() const { return layoutSerial_; }

    // The card as a screen reader reads it: a window named by its title,
    // holding its texts, its codes as images named by their labels, and its
    // two buttons with a press action.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();
    static void paint(QPainter& painter, const Content& shown, const Layout& shape);

    OverlayWindowSystem* system_;
    ContentSource content_;
    IntentHandler onIntent_;
    Content current_;
    Layout layout_;
    std::optional<Screen> screen_;
    bool shown_ = false;
    bool refreshPending_ = false;
    int layoutSerial_ = 0;
    mutable unsigned accessibleId_ = 0;
};

}  // namespace vel
