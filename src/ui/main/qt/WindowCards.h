#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "ui/main/ConnectedDevices.h"
#include "ui/main/Footer.h"
#include "ui/main/HubActions.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PresentingSection.h"
#include "ui/main/RequestsBar.h"
#include "ui/main/StatusStrip.h"
#include "ui/main/ToolsSection.h"
#include "ui/main/UpdateBanner.h"
#include "ui/main/qt/WindowSections.h"

namespace vel::ui {

// Each card of the main window for QML: its section's view model as the value
// type the card's QML file reads, with a key for each control that
// `remember` ties to the control's intent. One function per card, in a file
// named after the card; the window model only calls them and says which
// cards changed. (The Connect card's is connectCardView.)
using RememberIntent = std::function<void(QString, Intent)>;

HeaderView headerCard(const Header& header, const RememberIntent& remember);
UpdateBannerView updateBannerCard(const std::optional<UpdateBanner>& banner, const RememberIntent& remember);
// The request cards' rows, keyed by the requests' ids.
QList<QVariantMap> requestCardRows(const RequestsBar& bar, const RememberIntent& remember);
// The connected devices card's rows, keyed by the devices' ids.
QList<QVariantMap> deviceCardRows(const ConnectedDevices& devices, const RememberIntent& remember);
StatusStripView statusStripCard(const StatusStrip& strip, const RememberIntent& remember);
PresentingView presentingCard(const PresentingSection& section, const RememberIntent& remember);
SlidesRemoteView slidesRemoteBlock(const SlidesBlock& slides, const RememberIntent& remember);
ToolsView toolsCard(const ToolsSection& section, const RememberIntent& remember);
FooterView footerCard(const Footer& footer);
ShortcutsListView shortcutsPopover(const ShortcutsList& list, const RememberIntent& remember);

// The keys of each card's rows, in the order the card's QML names them.
QList<QByteArray> requestCardRoles();
QList<QByteArray> deviceCardRoles();

}  // namespace vel::ui
