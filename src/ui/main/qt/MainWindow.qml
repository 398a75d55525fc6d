import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The presenter's main window: the header, the requests bar while devices
// wait, the scrolling column of cards and the footer. Layout and bindings
// only: every text, symbol and choice comes from the model, and every control
// hands its key to model.act(). Names that devices chose are plain text.
Window {
    id: window

    required property QtObject model

    title: "Vellora"
    width: 760
    // Whole on a small screen, frame and footer included.
    height: Math.max(minimumHeight, Math.min(820, Screen.desktopAvailableHeight - 48))
    minimumWidth: 660
    minimumHeight: 680
    color: Theme.paper
    visible: false
    onWidthChanged: model.windowWidth = width

    // A control reached by Tab outside the visible part of a scrolling area
    // (the column, the requests) scrolls into view, ring and all.
    function reveal(flick, item) {
        let p = item;
        while (p && p !== flick.contentItem)
            p = p.parent;
        if (!p)
            return;
        const r = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height);
        const margin = 12;
        if (r.y - margin < flick.contentY)
            flick.contentY = Math.max(0, r.y - margin);
        else if (r.y + r.height + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, r.y + r.height + margin - flick.height);
    }
    onActiveFocusItemChanged: {
        if (!activeFocusItem)
            return;
        reveal(scroller.contentItem, activeFocusItem);
        reveal(requests.flickable, activeFocusItem);
    }

    // The updater answers at the top of the column (a check the presenter
    // asked for from the menu, an update found): each new card is brought
    // into view, wherever the column was scrolled.
    property string bannerCardShown: ""
    Connections {
        target: window.model
        function onUpdateBannerChanged() {
            const banner = window.model.updateBanner;
            const card = banner.shown ? banner.card : "";
            if (card !== "" && card !== window.bannerCardShown)
                scroller.contentItem.contentY = 0;
            window.bannerCardShown = card;
        }
    }

    // Text a device chose: never markup, one line, elided.
    // One line of plain text, device names among it: held to its line, so
    // marks stacked on a name cover nothing around it.
    component PlainLabel: B.Label {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        clip: true
        color: Theme.ink
        font.family: Theme.fontFamily
        font.pixelSize: 14
        Accessible.name: text
    }
    component Note: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        Layout.fillWidth: true
        Accessible.name: text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppMenuBar {
            objectName: "menuBar"
            model: window.model
            Layout.fillWidth: true
        }

        // ---- Header ----------------------------------------------------
        // The header's band runs under the menu bar to the window's edges,
        // with a rule along its bottom.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 40
            color: Theme.surface
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.rule
                z: 1
            }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 28
                anchors.rightMargin: 28
                anchors.topMargin: 20
                anchors.bottomMargin: 20
                spacing: 12
                BrandLockup {
                    logoWidth: window.model.header.logoWidth
                    Layout.alignment: Qt.AlignVCenter
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 16
                }
                // Fixed items whose properties follow the model: a rebuild never
                // replaces them, so keyboard focus and what assistive tools hold
                // stay on them while the hub changes.
                component HeaderButton: VelButton {
                    id: headerButton
                    required property var spec
                    text: spec.title
                    symbol: spec.symbol
                    primary: spec.primary
                    enabled: spec.enabled
                    display: spec.symbolOnly ? B.AbstractButton.IconOnly : B.AbstractButton.TextBesideIcon
                    content: spec.symbolOnly ? symbolOnly : null
                    B.ToolTip.visible: hovered && spec.tooltip !== ""
                    B.ToolTip.text: spec.tooltip
                    onClicked: window.model.act(spec.key)
                    Component {
                        id: symbolOnly
                        Symbol {
                            name: headerButton.spec.symbol
                            size: 16
                        }
                    }
                }
                HeaderButton {
                    spec: window.model.header.undo
                }
                HeaderButton {
                    spec: window.model.header.clear
                }
                HeaderButton {
                    spec: window.model.header.drawWithMouse
                }
                // The header's buttons in both their forms, never seen: their
                // widths tell the model which header layout fits.
                Item {
                    Layout.preferredWidth: 0
                    Layout.preferredHeight: 0
                    opacity: 0
                    enabled: false
                    component Probe: VelButton {
                        Accessible.ignored: true
                        onImplicitWidthChanged: Qt.callLater(header.measure)
                    }
                    Component {
                        id: probeSymbol
                        Symbol {
                            name: "trash"
                            size: 16
                        }
                    }
                    Probe { id: undoLabelled; text: window.model.header.undo.title; symbol: window.model.header.undo.symbol }
                    Probe { id: clearLabelled; text: window.model.header.clear.title; symbol: window.model.header.clear.symbol }
                    Probe { id: undoSymbol; text: window.model.header.undo.title; content: probeSymbol }
                    Probe { id: clearSymbol; text: window.model.header.clear.title; content: probeSymbol }
                    Probe { id: drawLabelled; text: window.model.header.drawWithMouse.title; symbol: window.model.header.drawWithMouse.symbol; primary: true }
                }
                function measure() {
                    window.model.setHeaderMeasures(undoLabelled.implicitWidth, clearLabelled.implicitWidth,
                                                   undoSymbol.implicitWidth, clearSymbol.implicitWidth,
                                                   drawLabelled.implicitWidth);
                }
            }
        }

        // ---- Requests bar ----------------------------------------------
        RequestsStrip {
            id: requests
            visible: window.model.requestsShown
            model: window.model
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }

        // ---- The column ------------------------------------------------
        B.ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            // A positioner, not a layout: Qt 6.4's layouts read a freed
            // delegate when a repeater rebuilds during their first pass, and
            // the program crashes. The same holds for every repeated row of
            // the window.
            Column {
                id: column
                width: scroller.availableWidth
                spacing: 16
                Repeater {
                    model: window.model.column
                    Loader {
                        required property string modelData
                        x: 28
                        width: column.width - 56
                        sourceComponent: modelData === "updateBanner" ? (window.model.updateBanner.shown ? updateBannerCard : null)
                                       : modelData === "serverFailure" ? serverFailureCard
                                       : modelData === "toolChoice" ? toolChoiceCard
                                       : modelData === "statusStrip" ? statusStripRow
                                       : modelData === "connect" ? connectCard
                                       : modelData === "connectedDevices" ? devicesCard
                                       : modelData === "tools" ? toolsCard
                                       : modelData === "presenting" ? presentingCard
                                       : null
                        visible: sourceComponent !== null
                    }
                }
                Item {
                    width: 1
                    height: 12
                }
            }
        }

        // ---- Footer ----------------------------------------------------
        WindowFooter {
            model: window.model
            Layout.fillWidth: true
        }
    }

    // While the shortcuts popover is open, a press anywhere else in the
    // window only closes it: the link that opened it, or a switch beneath.
    MouseArea {
        anchors.fill: parent
        z: 999
        visible: window.model.footer.popoverOpen
        acceptedButtons: Qt.AllButtons
        onPressed: window.model.act("footer/hideShortcuts")
        onWheel: wheel => wheel.accepted = true
    }

    // Open choice lists are drawn here, above everything in the window.
    ChoiceOverlay {
        id: choices
        objectName: "choices"
    }

    // ---- Cards -----------------------------------------------------------
    Component {
        id: toolChoiceCard
        ToolChoiceCard {
            useCases: window.model.useCases
            onChooseUseCases: ids => window.model.chooseUseCases(ids)
        }
    }

    Component {
        id: updateBannerCard
        UpdateBanner {
            model: window.model
        }
    }

    Component {
        id: statusStripRow
        StatusStrip {
            model: window.model
            overlay: choices
        }
    }

    Component {
        id: toolsCard
        ToolsSection {
            model: window.model
        }
    }

    Component {
        id: presentingCard
        SectionCard {
            title: window.model.presenting.title
            subtitle: window.model.presenting.subtitle
            symbol: window.model.presenting.symbol
            tileColour: Theme.colour(window.model.presenting.colour)
            // The switch and the line that says what it does read as one
            // control, as the slides remote's switch and its line do.
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                VelSwitch {
                    text: window.model.presenting.liveTitle
                    on: window.model.presenting.liveOn
                    onSwitched: now => window.model.act(now ? "live/on" : "live/off")
                }
                Note {
                    visible: text !== ""
                    text: window.model.presenting.liveSubtitle
                }
            }
            LiveViewHelp {
                visible: window.model.presenting.hasHelp
                model: window.model
                Layout.fillWidth: true
            }
            VelLabel {
                visible: window.model.presenting.hasStatus
                text: window.model.presenting.statusText
                symbol: window.model.presenting.statusSymbol
                color: Theme.colour(window.model.presenting.statusColour)
                Layout.fillWidth: true
            }
            Note {
                visible: text !== ""
                text: window.model.presenting.issue
                color: Theme.coralInk
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.rule
            }
            SlidesRemoteBlock {
                model: window.model
                Layout.fillWidth: true
            }
        }
    }

    Component {
        id: serverFailureCard
        ServerFailureCard {
            model: window.model
        }
    }

    Component {
        id: connectCard
        ConnectCard {
            model: window.model
        }
    }

    Component {
        id: devicesCard
        SectionCard {
            title: window.model.devicesCard.title
            symbol: window.model.devicesCard.symbol
            tileColour: Theme.accent
            VelLabel {
                visible: window.model.devices.count === 0
                text: window.model.devicesCard.emptyText
                symbol: window.model.devicesCard.emptySymbol
                color: Theme.muted
                Layout.fillWidth: true
            }
            Repeater {
                model: window.model.devices
                RowLayout {
                    required property string id
                    required property string symbol
                    required property string name
                    required property string channel
                    required property bool remembered
                    required property bool removable
                    spacing: 12
                    Layout.fillWidth: true
                    Symbol {
                        name: parent.symbol
                        size: 18
                        color: Theme.colour("success")
                        Layout.preferredWidth: 24
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        PlainLabel {
                            text: name
                            font.weight: Font.DemiBold
                            Layout.fillWidth: true
                        }
                        PlainLabel {
                            text: channel
                            color: Theme.muted
                            font.pixelSize: 12
                            Layout.fillWidth: true
                        }
                    }
                    VelButton {
                        visible: remembered
                        text: window.model.devicesCard.forgetTitle
                        B.ToolTip.visible: hovered
                        B.ToolTip.text: window.model.devicesCard.forgetTooltip
                        onClicked: window.model.act("device/forget/" + id)
                    }
                    VelButton {
                        visible: removable
                        text: window.model.devicesCard.removeTitle
                        destructive: true
                        B.ToolTip.visible: hovered
                        B.ToolTip.text: window.model.devicesCard.removeTooltip
                        onClicked: window.model.act("device/remove/" + id)
                    }
                }
            }
        }
    }
}
