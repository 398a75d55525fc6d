#include "ui/overlay/ConnectCodesPanel.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QBitmap>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "ui/kit/SymbolCatalog.h"
#include "ui/kit/qml/QmlTheme.h"

namespace vel {

namespace {

constexpr int cornerRadius = 24;
constexpr int tileRadius = 16;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QColor colour(const std::string& token) {
    return kit::QmlTheme::toQColor(kit::QmlTheme::table().colour(token));
}

QFont font(int pixels, QFont::Weight weight, bool rounded = false) {
    QFont f(rounded ? QStringLiteral("Quicksand") : QStringLiteral("Inter"));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QFont symbolFont(int pixels) {
    QFont f(
        QString::fromUtf8(kit::symbols::fontFamily.data(), static_cast<qsizetype>(kit::symbols::fontFamily.size())));
    f.setPixelSize(pixels);
    return f;
}

QString symbolText(const std::string& name) {
    const auto point = kit::symbols::codepoint(name);
    if (!point) return {};
    const char32_t code = *point;
    return QString::fromUcs4(&code, 1);
}

// The height of `text` wrapped at `width` in `f`.
int wrappedHeight(const std::string& text, const QFont& f, int width) {
    return QFontMetrics(f).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, q(text)).height();
}

using Piece = ConnectCodesPanel::Piece;

Piece makePiece(Piece::Kind kind, QRect rect, std::string text = {}, QFont font = {}, std::string colour = "ink",
                int column = 0, bool plate = false) {
    Piece piece;
    piece.kind = kind;
    piece.rect = rect;
    piece.text = std::move(text);
    piece.font = std::move(font);
    piece.colour = std::move(colour);
    piece.column = column;
    piece.plate = plate;
    return piece;
}

// One column from its top; returns its height.
int layoutColumn(const ui::CodeColumn& column, bool hasCode, int index, int left, int top, std::vector<Piece>& pieces) {
    using P = ConnectCodesPanel;
    int y = top;
    const auto gap = [&] {
        if (y != top) y += P::columnSpacing;
    };
    if (column.qr && hasCode) {
        pieces.push_back(makePiece(Piece::Kind::tile, QRect(left, y, P::tileSide, P::tileSide),
                                   column.qr->accessibleLabel, {}, "white", index));
        y += P::tileSide;
    } else if (column.placeholder) {
        const ui::CodePlaceholder& ph = *column.placeholder;
        const QRect square(left, y, P::tileSide, P::tileSide);
        pieces.push_back(makePiece(Piece::Kind::placeholder, square, {}, {}, "paper-2", index, ph.plate));
        // Text and button centred in the square, 12 apart.
        const QFont textFont = ph.button ? font(15, QFont::DemiBold) : font(14, QFont::Normal);
        const int textWidth = P::tileSide - 2 * P::tileMargin;
        const int textHeight = wrappedHeight(ph.text, textFont, textWidth);
        const QFont buttonFont = font(13, QFont::DemiBold, true);
        const int buttonWidth = ph.button ? QFontMetrics(buttonFont).horizontalAdvance(q(ph.button->title)) + 32 : 0;
        const int buttonHeight = ph.button ? 44 : 0;
        const int stack = textHeight + (ph.button ? P::columnSpacing + buttonHeight : 0);
        const int stackTop = square.top() + (square.height() - stack) / 2;
        Piece text = makePiece(Piece::Kind::text, QRect(left + P::tileMargin, stackTop, textWidth, textHeight), ph.text,
                               textFont, "ink", index);
        text.centred = true;
        pieces.push_back(text);
        if (ph.button) {
            Piece button = makePiece(Piece::Kind::button,
                                     QRect(left + (P::tileSide - buttonWidth) / 2,
                                           stackTop + textHeight + P::columnSpacing, buttonWidth, buttonHeight),
                                     ph.button->title, buttonFont, "ink", index);
            button.intent = ph.button->intent;
            pieces.push_back(button);
        }
        y += P::tileSide;
    }
    // The title: its symbol, then the text.
    gap();
    const QFont titleFont = font(17, QFont::Bold, true);
    const int titleHeight = QFontMetrics(titleFont).height();
    pieces.push_back(
        makePiece(Piece::Kind::symbol, QRect(left, y, 22, titleHeight), column.symbol, symbolFont(19), "ink", index));
    pieces.push_back(makePiece(Piece::Kind::text, QRect(left + 28, y, P::columnWidth - 28, titleHeight), column.title,
                               titleFont, "ink", index));
    y += titleHeight;
    gap();
    const QFont detailFont = font(13, QFont::Normal);
    const int detailHeight = wrappedHeight(column.detail, detailFont, P::columnWidth);
    pieces.push_back(makePiece(Piece::Kind::text, QRect(left, y, P::columnWidth, detailHeight), column.detail,
                               detailFont, "muted", index));
    y += detailHeight;
    return y - top;
}

// One piece of the card for assistive tools: a text, a code or a button. It
// has no object of its own; the card's interface makes and drops it.
class CodesPieceAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CodesPieceAccessible(ConnectCodesPanel* panel, unsigned parentId, QAccessible::Role role, QString name, QRect rect,
                         std::optional<ui::Intent> intent)
        : panel_(panel),
          parentId_(parentId),
          role_(role),
          name_(std::move(name)),
          rect_(rect),
          intent_(std::move(intent)) {}

    bool isValid() const override { return panel_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return panel_; }
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(parentId_); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? name_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return role_; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !panel_->visible();
        return state;
    }
    QRect rect() const override { return {panel_->mapToGlobal(rect_.topLeft()), rect_.size()}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && intent_ ? static_cast<QAccessibleActionInterface*>(this)
                                                               : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && intent_) panel_->press(*intent_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ConnectCodesPanel* panel_;
    unsigned parentId_;
    QAccessible::Role role_;
    QString name_;
    QRect rect_;
    std::optional<ui::Intent> intent_;
};

class CodesCardAccessible final : public QAccessibleObject {
public:
    explicit CodesCardAccessible(ConnectCodesPanel* panel) : QAccessibleObject(panel), panel_(panel) {}
    ~CodesCardAccessible() override { dropPieces(); }

    QWindow* window() const override { return panel_; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return static_cast<int>(pieces().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<unsigned>& ids = pieces();
        return index >= 0 && index < static_cast<int>(ids.size()) ? QAccessible::accessibleInterface(ids[index])
                                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<unsigned>& ids = pieces();
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (QAccessible::accessibleInterface(ids[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QString text(QAccessible::Text kind) const override {
        const ui::CodesCard& card = panel_->shownContent().card;
        if (kind == QAccessible::Name) return q(card.title);
        if (kind == QAccessible::Description) return q(card.subtitle);
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !panel_->visible();
        return state;
    }
    QRect rect() const override { return panel_->geometry(); }

private:
    // The card's pieces in reading order, made again after each layout.
    const std::vector<unsigned>& pieces() const {
        if (builtFor_ == panel_->layoutSerial()) return ids_;
        dropPieces();
        builtFor_ = panel_->layoutSerial();
        const unsigned self = QAccessible::uniqueId(const_cast<CodesCardAccessible*>(this));
        const ConnectCodesPanel::Content& shown = panel_->shownContent();
        const ConnectCodesPanel::Layout& layout = panel_->currentLayout();
        const auto add = [&](QAccessible::Role role, const std::string& name, QRect rect,
                             std::optional<ui::Intent> intent = std::nullopt) {
            if (name.empty()) return;
            ids_.push_back(QAccessible::registerAccessibleInterface(
                new CodesPieceAccessible(panel_, self, role, q(name), rect, std::move(intent))));
        };
        const ui::Button& close = shown.card.close;
        add(QAccessible::Button, close.accessibleLabel.empty() ? close.title : close.accessibleLabel, layout.close,
            close.intent);
        for (const ConnectCodesPanel::Piece& piece : layout.pieces) {
            switch (piece.kind) {
                case ConnectCodesPanel::Piece::Kind::text:
                    add(QAccessible::StaticText, piece.text, piece.rect);
                    break;
                case ConnectCodesPanel::Piece::Kind::tile:
                    add(QAccessible::Graphic, piece.text, piece.rect);
                    break;
                case ConnectCodesPanel::Piece::Kind::button:
                    add(QAccessible::Button, piece.text, piece.rect, piece.intent);
                    break;
                case ConnectCodesPanel::Piece::Kind::symbol:
                case ConnectCodesPanel::Piece::Kind::placeholder:
                    // Decoration: the close symbol is the button above, and a
                    // placeholder's words are texts of their own.
                    break;
            }
        }
        return ids_;
    }
    void dropPieces() const {
        for (unsigned id : ids_) QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

    ConnectCodesPanel* panel_;
    mutable std::vector<unsigned> ids_;
    mutable int builtFor_ = -1;
};

}  // namespace

ConnectCodesPanel::ConnectCodesPanel(OverlayWindowSystem* system, ContentSource content, IntentHandler onIntent)
    : system_(system), content_(std::move(content)), onIntent_(std::move(onIntent)) {
    // Past the window manager like the overlay, so that the overlay, kept
    // above every managed window, does not end up over the card.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
             Qt::BypassWindowManagerHint);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(QStringLiteral("Vellora connection codes"));
}

ConnectCodesPanel::Layout ConnectCodesPanel::layout(const Content& content) {
    const ui::CodesCard& card = content.card;
    Layout out;
    const int inner = cardWidth - 2 * padding;

    // Header: title and subtitle beside the close button.
    const int textWidth = inner - closeSize - 12;
    const QFont titleFont = font(26, QFont::Bold, true);
    const QFont subtitleFont = font(14, QFont::Normal);
    const int titleHeight = wrappedHeight(card.title, titleFont, textWidth);
    const int subtitleHeight = wrappedHeight(card.subtitle, subtitleFont, textWidth);
    out.pieces.push_back(
        makePiece(Piece::Kind::text, QRect(padding, padding, textWidth, titleHeight), card.title, titleFont));
    out.pieces.push_back(makePiece(Piece::Kind::text,
                                   QRect(padding, padding + titleHeight + 4, textWidth, subtitleHeight), card.subtitle,
                                   subtitleFont, "muted"));
    out.close = QRect(cardWidth - padding - closeSize, padding, closeSize, closeSize);
    out.pieces.push_back(makePiece(Piece::Kind::symbol, out.close, card.close.symbol, symbolFont(closeSize), "muted"));
    int y = padding + std::max(titleHeight + 4 + subtitleHeight, closeSize) + rowSpacing;

    // Columns keep their numbers (0 encrypted, 1 any browser) wherever they
    // stand; their pieces go in reading order.
    const int secondX = padding + columnWidth + columnGap;
    int height = 0;
    if (card.lead == ui::CodesCard::Lead::anyBrowser) {
        height = layoutColumn(card.anyBrowser, content.anyBrowser.has_value(), 1, padding, y, out.pieces);
        height =
            std::max(height, layoutColumn(card.encrypted, content.encrypted.has_value(), 0, secondX, y, out.pieces));
    } else {
        height = layoutColumn(card.encrypted, content.encrypted.has_value(), 0, padding, y, out.pieces);
        height =
            std::max(height, layoutColumn(card.anyBrowser, content.anyBrowser.has_value(), 1, secondX, y, out.pieces));
    }
    y += height + rowSpacing;

    const QFont hintFont = font(13, QFont::Normal);
    const int hintHeight = wrappedHeight(card.keyHint, hintFont, inner);
    out.pieces.push_back(
        makePiece(Piece::Kind::text, QRect(padding, y, inner, hintHeight), card.keyHint, hintFont, "muted"));
    y += hintHeight + padding;
    out.size = QSize(cardWidth, y);
    return out;
}

QRect ConnectCodesPanel::codeRect(const Layout& layout, int column, const QrImage& code) {
    for (const Piece& piece : layout.pieces) {
        if (piece.kind != Piece::Kind::tile || piece.column != column) continue;
        // The encoder scales each module; drawn here with whole pixels per
        // module, so every module is the same size and scans.
        const int modules = std::max(1, code.width / QrEncoder::scale);
        const int perModule = std::max(1, codeSide / modules);
        const int side = modules * perModule;
        const QRect area = piece.rect.adjusted(tileMargin, tileMargin, -tileMargin, -tileMargin);
        return {area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2, side, side};
    }
    return {};
}

void ConnectCodesPanel::place() {
    current_ = content_ ? content_() : Content{};
    layout_ = layout(current_);
    ++layoutSerial_;
    const QSize size = layout_.size;
    if (screen_) {
        const ScreenRect& frame = screen_->frame;
        // Centred on the whole frame, panels included.
        setGeometry(static_cast<int>(frame.x + (frame.width - size.width()) / 2),
                    static_cast<int>(frame.y + (frame.height - size.height()) / 2), size.width(), size.height());
    }
    // Without a compositor the card's round corners would show black; the
    // window is cut to the card's shape instead.
    if (system_ && !system_->compositing()) {
        QImage shape(size, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        QPainterPath card;
        card.addRoundedRect(QRectF(0, 0, size.width(), size.height()), cornerRadius, cornerRadius);
        painter.fillPath(card, Qt::black);
        painter.end();
        setMask(QRegion(QBitmap::fromImage(shape.createAlphaMask())));
    } else {
        setMask(QRegion());
    }
    update();
    // Only once an assistive tool has asked for the card: asking Qt whether
    // one is active would start its accessibility bridge for nothing.
    if (accessibleId_ != 0 && QAccessible::isActive()) {
        // A screen reader reads the new pieces rather than stale ones.
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

QAccessibleInterface* ConnectCodesPanel::accessibleRoot() const {
    if (accessibleId_ != 0) {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(accessibleId_)) return known;
    }
    auto* made = new CodesCardAccessible(const_cast<ConnectCodesPanel*>(this));
    accessibleId_ = QAccessible::registerAccessibleInterface(made);
    return made;
}

void ConnectCodesPanel::show(const Screen& screen) {
    screen_ = screen;
    place();
    shown_ = true;
    QRasterWindow::show();
    raise();
    if (system_) system_->keepOnTop(winId(), OverlayWindowSystem::Layer::companion);
    update();
}

void ConnectCodesPanel::contentChanged() {
    if (!shown_ || refreshPending_) return;
    refreshPending_ = true;
    // The hub announces a change before it makes it: read it a turn later.
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        if (shown_) place();
    });
}

void ConnectCodesPanel::hide() {
    if (!shown_) return;
    shown_ = false;
    if (system_) system_->release(winId());
    QRasterWindow::hide();
}

ConnectCodesPanel::~ConnectCodesPanel() {
    if (system_ && handle()) system_->release(winId());
}

void ConnectCodesPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, current_, layout_);
}

QImage ConnectCodesPanel::picture(const Content& content) {
    const Layout shape = layout(content);
    QImage image(shape.size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    paint(painter, content, shape);
    return image;
}

void ConnectCodesPanel::paint(QPainter& painter, const Content& shown, const Layout& shape) {
    const int width = shape.size.width();
    const int height = shape.size.height();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width, height), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), cornerRadius, cornerRadius);
    painter.fillPath(card, colour("paper"));
    painter.setPen(QPen(colour("rule"), 1));
    painter.drawPath(card);

    for (const Piece& piece : shape.pieces) {
        switch (piece.kind) {
            case Piece::Kind::text:
                painter.setFont(piece.font);
                painter.setPen(colour(piece.colour));
                painter.drawText(piece.rect,
                                 Qt::TextWordWrap | Qt::AlignTop | (piece.centred ? Qt::AlignHCenter : Qt::AlignLeft),
                                 q(piece.text));
                break;
            case Piece::Kind::symbol:
                painter.setFont(piece.font);
                painter.setPen(colour(piece.colour));
                painter.drawText(piece.rect, Qt::AlignCenter, symbolText(piece.text));
                break;
            case Piece::Kind::placeholder:
                if (piece.plate) {
                    QPainterPath plate;
                    plate.addRoundedRect(QRectF(piece.rect), tileRadius, tileRadius);
                    painter.fillPath(plate, colour("paper-2"));
                }
                break;
            case Piece::Kind::button: {
                QPainterPath face;
                face.addRoundedRect(QRectF(piece.rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
                painter.fillPath(face, colour("surface"));
                painter.setPen(QPen(colour("control"), 1));
                painter.drawPath(face);
                painter.setFont(piece.font);
                painter.setPen(colour("ink"));
                painter.drawText(piece.rect, Qt::AlignCenter, q(piece.text));
                break;
            }
            case Piece::Kind::tile: {
                const std::optional<QrImage>& code = piece.column == 0 ? shown.encrypted : shown.anyBrowser;
                if (!code || code->width <= 0) break;
                QPainterPath plate;
                plate.addRoundedRect(QRectF(piece.rect).adjusted(0.5, 0.5, -0.5, -0.5), tileRadius, tileRadius);
                painter.fillPath(plate, colour("white"));
                painter.setPen(QPen(colour("rule"), 1));
                painter.drawPath(plate);
                const int modules = std::max(1, code->width / QrEncoder::scale);
                QImage image(modules, modules, QImage::Format_RGB32);
                for (int row = 0; row < modules; ++row) {
                    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                    for (int column = 0; column < modules; ++column) {
                        const bool dark = code->dark(column * QrEncoder::scale + QrEncoder::scale / 2,
                                                     row * QrEncoder::scale + QrEncoder::scale / 2);
                        line[column] = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                    }
                }
                // Module-sharp: no smoothing, whole pixels per module.
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.drawImage(codeRect(shape, piece.column, *code), image);
                painter.restore();
                break;
            }
        }
    }
}

void ConnectCodesPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (layout_.close.contains(at)) {
        if (layout_.close.isValid() && current_.card.close.intent) press(*current_.card.close.intent);
        return;
    }
    for (const Piece& piece : layout_.pieces)
        if (piece.kind == Piece::Kind::button && piece.intent && piece.rect.contains(at)) {
            press(*piece.intent);
            return;
        }
}

void ConnectCodesPanel::press(const ui::Intent& intent) {
    if (onIntent_) onIntent_(intent);
}

}  // namespace vel
