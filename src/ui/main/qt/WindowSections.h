#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>

// What the main window's QML reads, one value type per section of the window
// and one per kind of row in a section's lists. The model fills them field by
// field, so a misspelled field fails to build; QML reads them as typed
// properties, so a misspelled name there reads undefined, which every typed
// binding reports (the window's tests fail on it). A section's lists hold
// their rows' value types. Where a part of a section may be missing, a `has…`
// flag says whether it shows and its fields are empty meanwhile.

namespace vel::ui {

// A button whose intent the model keeps under `key`.
struct KeyedButtonView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool primary MEMBER primary)

public:
    QString key;
    QString title;
    bool primary = false;
    bool operator==(const KeyedButtonView&) const = default;
};

struct HeaderButtonView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString tooltip MEMBER tooltip)
    Q_PROPERTY(bool primary MEMBER primary)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool symbolOnly MEMBER symbolOnly)

public:
    QString key;
    QString title;
    QString symbol;
    QString tooltip;
    bool primary = false;
    bool enabled = true;
    bool symbolOnly = false;
    bool operator==(const HeaderButtonView&) const = default;
};

// The header's three buttons are fixed items in the view: a hub change
// rewrites their properties and never replaces them, so keyboard focus and
// what assistive tools hold stay put.
struct HeaderView {
    Q_GADGET
    Q_PROPERTY(qreal logoWidth MEMBER logoWidth)
    Q_PROPERTY(vel::ui::HeaderButtonView undo MEMBER undo)
    Q_PROPERTY(vel::ui::HeaderButtonView clear MEMBER clear)
    Q_PROPERTY(vel::ui::HeaderButtonView drawWithMouse MEMBER drawWithMouse)

public:
    qreal logoWidth = 0;
    HeaderButtonView undo;
    HeaderButtonView clear;
    HeaderButtonView drawWithMouse;
    bool operator==(const HeaderView&) const = default;
};

struct UpdateBannerView {
    Q_GADGET
    Q_PROPERTY(bool shown MEMBER shown)
    // "update", "progress", "upToDate" or "failure".
    Q_PROPERTY(QString card MEMBER card)
    Q_PROPERTY(QString fill MEMBER fill)
    Q_PROPERTY(qreal fillOpacity MEMBER fillOpacity)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString notes MEMBER notes)
    Q_PROPERTY(QString restartLine MEMBER restartLine)
    Q_PROPERTY(bool spinner MEMBER spinner)
    // KeyedButtonView rows.
    Q_PROPERTY(QVariantList buttons MEMBER buttons)

public:
    bool shown = false;
    QString card;
    QString fill;
    qreal fillOpacity = 1;
    QString title;
    QString notes;
    QString restartLine;
    bool spinner = false;
    QVariantList buttons;
    bool operator==(const UpdateBannerView&) const = default;
};

struct ServerFailureView {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString tryAgainTitle MEMBER tryAgainTitle)

public:
    QString text;
    QString symbol;
    QString tryAgainTitle;
    bool operator==(const ServerFailureView&) const = default;
};

// The requests bar's fixed texts; the cards themselves are a keyed list.
struct RequestTextsView {
    Q_GADGET
    Q_PROPERTY(QString codeLead MEMBER codeLead)
    Q_PROPERTY(QString plainWarning MEMBER plainWarning)
    Q_PROPERTY(QString alwaysAllow MEMBER alwaysAllow)
    Q_PROPERTY(QString allow MEMBER allow)
    Q_PROPERTY(QString deny MEMBER deny)
    Q_PROPERTY(QString browserNote MEMBER browserNote)
    Q_PROPERTY(QString notificationNote MEMBER notificationNote)
    Q_PROPERTY(qreal scrollHeight MEMBER scrollHeight)

public:
    QString codeLead;
    QString plainWarning;
    QString alwaysAllow;
    QString allow;
    QString deny;
    QString browserNote;
    QString notificationNote;
    qreal scrollHeight = 0;
    bool operator==(const RequestTextsView&) const = default;
};

// The connected devices card's fixed texts; the rows are a keyed list.
struct DevicesCardView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString emptyText MEMBER emptyText)
    Q_PROPERTY(QString emptySymbol MEMBER emptySymbol)
    Q_PROPERTY(QString forgetTitle MEMBER forgetTitle)
    Q_PROPERTY(QString forgetTooltip MEMBER forgetTooltip)
    Q_PROPERTY(QString removeTitle MEMBER removeTitle)
    Q_PROPERTY(QString removeTooltip MEMBER removeTooltip)

public:
    QString title;
    QString symbol;
    QString emptyText;
    QString emptySymbol;
    QString forgetTitle;
    QString forgetTooltip;
    QString removeTitle;
    QString removeTooltip;
    bool operator==(const DevicesCardView&) const = default;
};

// One row of a choice picker: `value` is what choosing it hands back.
struct ChoiceOptionView {
    Q_GADGET
    Q_PROPERTY(int value MEMBER value)
    Q_PROPERTY(QString title MEMBER title)

public:
    int value = 0;
    QString title;
    bool operator==(const ChoiceOptionView&) const = default;
};

struct StatusStripView {
    Q_GADGET
    Q_PROPERTY(QString readyTitle MEMBER readyTitle)
    Q_PROPERTY(QString readySymbol MEMBER readySymbol)
    Q_PROPERTY(QString readyFill MEMBER readyFill)
    Q_PROPERTY(QString readyInk MEMBER readyInk)
    Q_PROPERTY(QString visibilityTitle MEMBER visibilityTitle)
    Q_PROPERTY(bool drawingsVisible MEMBER drawingsVisible)
    Q_PROPERTY(bool hasSlides MEMBER hasSlides)
    Q_PROPERTY(QString slidesTitle MEMBER slidesTitle)
    Q_PROPERTY(QString slidesSymbol MEMBER slidesSymbol)
    Q_PROPERTY(QString slidesFill MEMBER slidesFill)
    Q_PROPERTY(QString slidesInk MEMBER slidesInk)
    Q_PROPERTY(bool hasWhiteboard MEMBER hasWhiteboard)
    Q_PROPERTY(QString whiteboardTitle MEMBER whiteboardTitle)
    Q_PROPERTY(QString whiteboardSymbol MEMBER whiteboardSymbol)
    Q_PROPERTY(QString whiteboardHint MEMBER whiteboardHint)
    Q_PROPERTY(QString whiteboardClose MEMBER whiteboardClose)
    Q_PROPERTY(bool hasScreenPicker MEMBER hasScreenPicker)
    Q_PROPERTY(QString screenTitle MEMBER screenTitle)
    // ChoiceOptionView rows, valued by their places.
    Q_PROPERTY(QVariantList screenOptions MEMBER screenOptions)
    Q_PROPERTY(int screenSelected MEMBER screenSelected)
    Q_PROPERTY(bool hasZoom MEMBER hasZoom)
    Q_PROPERTY(QString zoomTitle MEMBER zoomTitle)
    Q_PROPERTY(QString zoomSymbol MEMBER zoomSymbol)
    Q_PROPERTY(QString zoomReset MEMBER zoomReset)

public:
    QString readyTitle;
    QString readySymbol;
    QString readyFill;
    QString readyInk;
    QString visibilityTitle;
    bool drawingsVisible = true;
    bool hasSlides = false;
    QString slidesTitle;
    QString slidesSymbol;
    QString slidesFill;
    QString slidesInk;
    bool hasWhiteboard = false;
    QString whiteboardTitle;
    QString whiteboardSymbol;
    QString whiteboardHint;
    QString whiteboardClose;
    bool hasScreenPicker = false;
    QString screenTitle;
    QVariantList screenOptions;
    int screenSelected = -1;
    bool hasZoom = false;
    QString zoomTitle;
    QString zoomSymbol;
    QString zoomReset;
    bool operator==(const StatusStripView&) const = default;
};

// The help panel in place of Live view's status lines while the screen can't
// be captured.
struct LiveViewHelpView {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString openSettingsTitle MEMBER openSettingsTitle)
    Q_PROPERTY(QString hint MEMBER hint)
    Q_PROPERTY(QString quitTitle MEMBER quitTitle)
    // Empty where this desktop has a settings page to open.
    Q_PROPERTY(QString settingsNote MEMBER settingsNote)

public:
    QString message;
    QString openSettingsTitle;
    QString hint;
    QString quitTitle;
    QString settingsNote;
    bool operator==(const LiveViewHelpView&) const = default;
};

// The slides remote block below the Presenting card's rule. Everything after
// the switch shows only while the remote is on (`on`).
struct SlidesRemoteView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool on MEMBER on)
    Q_PROPERTY(QString headline MEMBER headline)
    Q_PROPERTY(QString bannerSymbol MEMBER bannerSymbol)
    Q_PROPERTY(QString bannerFill MEMBER bannerFill)
    // The banner's second line: a warning with its symbol in its own ink,
    // or a note; both empty when there is none.
    Q_PROPERTY(QString warning MEMBER warning)
    Q_PROPERTY(QString warningSymbol MEMBER warningSymbol)
    Q_PROPERTY(QString warningInk MEMBER warningInk)
    Q_PROPERTY(QString note MEMBER note)
    Q_PROPERTY(bool hasPermissionRow MEMBER hasPermissionRow)
    Q_PROPERTY(vel::ui::KeyedButtonView permissionButton MEMBER permissionButton)
    Q_PROPERTY(QString permissionText MEMBER permissionText)
    Q_PROPERTY(QString bringForwardTitle MEMBER bringForwardTitle)
    Q_PROPERTY(QString bringForwardSubtitle MEMBER bringForwardSubtitle)
    Q_PROPERTY(bool bringForwardOn MEMBER bringForwardOn)
    Q_PROPERTY(QString permissionsTitle MEMBER permissionsTitle)

public:
    QString title;
    QString subtitle;
    bool on = false;
    QString headline;
    QString bannerSymbol;
    QString bannerFill = QStringLiteral("mint");
    QString warning;
    QString warningSymbol;
    QString warningInk = QStringLiteral("ink");
    QString note;
    bool hasPermissionRow = false;
    KeyedButtonView permissionButton;
    QString permissionText;
    QString bringForwardTitle;
    QString bringForwardSubtitle;
    bool bringForwardOn = false;
    QString permissionsTitle;
    bool operator==(const SlidesRemoteView&) const = default;
};

struct PresentingView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString colour MEMBER colour)
    Q_PROPERTY(QString liveTitle MEMBER liveTitle)
    Q_PROPERTY(QString liveSubtitle MEMBER liveSubtitle)
    Q_PROPERTY(bool liveOn MEMBER liveOn)
    Q_PROPERTY(bool hasHelp MEMBER hasHelp)
    Q_PROPERTY(vel::ui::LiveViewHelpView help MEMBER help)
    Q_PROPERTY(bool hasStatus MEMBER hasStatus)
    Q_PROPERTY(QString statusText MEMBER statusText)
    Q_PROPERTY(QString statusSymbol MEMBER statusSymbol)
    Q_PROPERTY(QString statusColour MEMBER statusColour)
    // Empty while there is no issue.
    Q_PROPERTY(QString issue MEMBER issue)
    Q_PROPERTY(vel::ui::SlidesRemoteView slides MEMBER slides)

public:
    QString title;
    QString subtitle;
    QString symbol;
    QString colour;
    QString liveTitle;
    QString liveSubtitle;
    bool liveOn = false;
    bool hasHelp = false;
    LiveViewHelpView help;
    bool hasStatus = false;
    QString statusText;
    QString statusSymbol;
    QString statusColour = QStringLiteral("muted");
    QString issue;
    SlidesRemoteView slides;
    bool operator==(const PresentingView&) const = default;
};

struct ProfileChipView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool chosen MEMBER chosen)
    Q_PROPERTY(QString tooltip MEMBER tooltip)
    // Theme tokens ("control" is the kit's constant).
    Q_PROPERTY(QString fill MEMBER fill)
    Q_PROPERTY(QString ink MEMBER ink)
    Q_PROPERTY(QString outline MEMBER outline)
    Q_PROPERTY(qreal outlineOpacity MEMBER outlineOpacity)

public:
    QString key;
    QString title;
    QString symbol;
    bool chosen = false;
    QString tooltip;
    QString fill;
    QString ink;
    QString outline;
    qreal outlineOpacity = 1;
    bool operator==(const ProfileChipView&) const = default;
};

struct ToolChipView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool shown MEMBER shown)
    // Empty: the title is the name.
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel)
    // "Shown on devices" or "Hidden".
    Q_PROPERTY(QString accessibleValue MEMBER accessibleValue)
    Q_PROPERTY(QString tooltip MEMBER tooltip)
    Q_PROPERTY(QString stateSymbol MEMBER stateSymbol)
    // Theme tokens ("control" is the kit's constant).
    Q_PROPERTY(QString stateColour MEMBER stateColour)
    Q_PROPERTY(QString fill MEMBER fill)
    Q_PROPERTY(QString ink MEMBER ink)
    Q_PROPERTY(QString outline MEMBER outline)
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth)

public:
    QString key;
    QString title;
    QString symbol;
    bool shown = false;
    QString accessibleLabel;
    QString accessibleValue;
    QString tooltip;
    QString stateSymbol;
    QString stateColour;
    QString fill;
    QString ink;
    QString outline;
    qreal outlineWidth = 1;
    bool operator==(const ToolChipView&) const = default;
};

struct ToolsView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString colour MEMBER colour)
    // ProfileChipView rows.
    Q_PROPERTY(QVariantList profiles MEMBER profiles)
    Q_PROPERTY(QString pickCaption MEMBER pickCaption)
    // ToolChipView rows.
    Q_PROPERTY(QVariantList tools MEMBER tools)
    Q_PROPERTY(QString followText MEMBER followText)
    Q_PROPERTY(QString changeOrderTitle MEMBER changeOrderTitle)

public:
    QString title;
    QString subtitle;
    QString symbol;
    QString colour;
    QVariantList profiles;
    QString pickCaption;
    QVariantList tools;
    QString followText;
    QString changeOrderTitle;
    bool operator==(const ToolsView&) const = default;
};

struct FooterView {
    Q_GADGET
    Q_PROPERTY(QString statusSymbol MEMBER statusSymbol)
    Q_PROPERTY(QString statusColour MEMBER statusColour)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(bool shortcutsOn MEMBER shortcutsOn)
    Q_PROPERTY(QString tipCap MEMBER tipCap)
    Q_PROPERTY(QString tipKeys MEMBER tipKeys)
    // The tip's title while shortcuts are on, else the sentence that they are off.
    Q_PROPERTY(QString tipTitle MEMBER tipTitle)
    Q_PROPERTY(QString tipAccessibleLabel MEMBER tipAccessibleLabel)
    Q_PROPERTY(QString moreTitle MEMBER moreTitle)
    Q_PROPERTY(bool popoverOpen MEMBER popoverOpen)

public:
    QString statusSymbol;
    QString statusColour;
    QString message;
    bool shortcutsOn = false;
    QString tipCap;
    QString tipKeys;
    QString tipTitle;
    QString tipAccessibleLabel;
    QString moreTitle;
    bool popoverOpen = false;
    bool operator==(const FooterView&) const = default;
};

struct ModifierLegendView {
    Q_GADGET
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel)

public:
    QString symbol;
    QString name;
    QString accessibleLabel;
    bool operator==(const ModifierLegendView&) const = default;
};

struct ShortcutRowView {
    Q_GADGET
    Q_PROPERTY(QString cap MEMBER cap)
    Q_PROPERTY(QString keys MEMBER keys)
    Q_PROPERTY(QString title MEMBER title)

public:
    QString cap;
    QString keys;
    QString title;
    bool operator==(const ShortcutRowView&) const = default;
};

struct ShortcutsListView {
    Q_GADGET
    Q_PROPERTY(QString heading MEMBER heading)
    Q_PROPERTY(QString subheading MEMBER subheading)
    // ModifierLegendView rows.
    Q_PROPERTY(QVariantList legend MEMBER legend)
    // ShortcutRowView rows.
    Q_PROPERTY(QVariantList rows MEMBER rows)
    Q_PROPERTY(qreal rowsOpacity MEMBER rowsOpacity)
    Q_PROPERTY(QString imageRowTitle MEMBER imageRowTitle)
    Q_PROPERTY(QString imageButtonTitle MEMBER imageButtonTitle)
    // KeyedButtonView rows.
    Q_PROPERTY(QVariantList imageMenu MEMBER imageMenu)
    Q_PROPERTY(bool imageMenuSeparator MEMBER imageMenuSeparator)
    Q_PROPERTY(QString addImageTitle MEMBER addImageTitle)
    Q_PROPERTY(QString switchTitle MEMBER switchTitle)
    Q_PROPERTY(bool shortcutsOn MEMBER shortcutsOn)
    Q_PROPERTY(QString note MEMBER note)

public:
    QString heading;
    QString subheading;
    QVariantList legend;
    QVariantList rows;
    qreal rowsOpacity = 1;
    QString imageRowTitle;
    QString imageButtonTitle;
    QVariantList imageMenu;
    bool imageMenuSeparator = false;
    QString addImageTitle;
    QString switchTitle;
    bool shortcutsOn = false;
    QString note;
    bool operator==(const ShortcutsListView&) const = default;
};

// A menu bar item as drawn once; its state changes apart from it.
struct MenuItemView {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString shortcut MEMBER shortcut)
    Q_PROPERTY(bool separator MEMBER separator)

public:
    QString key;
    QString title;
    QString shortcut;
    bool separator = false;
    bool operator==(const MenuItemView&) const = default;
};

struct MenuView {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    // MenuItemView rows.
    Q_PROPERTY(QVariantList items MEMBER items)
    // The place in the title of the letter Alt opens the menu with.
    Q_PROPERTY(int mnemonic MEMBER mnemonic)

public:
    QString title;
    QVariantList items;
    int mnemonic = 0;
    bool operator==(const MenuView&) const = default;
};

struct MenuStateView {
    Q_GADGET
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(bool checkable MEMBER checkable)
    Q_PROPERTY(bool checked MEMBER checked)

public:
    bool enabled = false;
    bool checkable = false;
    bool checked = false;
    bool operator==(const MenuStateView&) const = default;
};

}  // namespace vel::ui
