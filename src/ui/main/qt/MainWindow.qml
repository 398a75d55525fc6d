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
    height: 820
    minimumWidth: 660
    minimumHeight: 680
    color: Theme.paper
    visible: false
    onWidthChanged: model.windowWidth = width

    // Text a device chose: never markup, one line, elided.
    component PlainLabel: B.Label {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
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
        RowLayout {
            id: header
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 20
            Layout.bottomMargin: 20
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

        // ---- Requests bar ----------------------------------------------
        Rectangle {
            visible: window.model.requestsShown
            Layout.fillWidth: true
            Layout.preferredHeight: window.model.requestsScroll ? window.model.requestTexts.scrollHeight
                                                                : requestsColumn.implicitHeight + 24
            color: Theme.paper
            Accessible.role: Accessible.Grouping
            Accessible.name: "Requests"

            B.ScrollView {
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: 20
                contentWidth: availableWidth
                clip: true
                ColumnLayout {
                    id: requestsColumn
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: window.model.requests
                        delegate: requestCard
                    }
                }
            }
        }

        // ---- The column ------------------------------------------------
        B.ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                width: scroller.availableWidth
                spacing: 16
                Repeater {
                    model: window.model.column
                    Loader {
                        required property string modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: 28
                        Layout.rightMargin: 28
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
                    Layout.preferredHeight: 12
                }
            }
        }

        // ---- Footer ----------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: footerRow.implicitHeight + 24
            color: Theme.surface
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Theme.rule
            }
            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.leftMargin: 28
                anchors.rightMargin: 28
                spacing: 12
                VelLabel {
                    text: window.model.footer.message
                    symbol: window.model.footer.statusSymbol
                    symbolColor: Theme.colour(window.model.footer.statusColour)
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                    Layout.fillWidth: true
                }
                B.Label {
                    visible: window.model.footer.shortcutsOn
                    text: window.model.footer.tipCap + "  " + window.model.footer.tipTitle
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.maximumWidth: 280
                    Accessible.name: window.model.footer.tipAccessibleLabel
                }
                B.Label {
                    visible: !window.model.footer.shortcutsOn
                    text: window.model.footer.tipTitle
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    Accessible.name: text
                }
                B.AbstractButton {
                    id: moreShortcuts
                    text: window.model.footer.moreTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    hoverEnabled: true
                    contentItem: Text {
                        text: moreShortcuts.text
                        font.family: moreShortcuts.font.family
                        font.pixelSize: moreShortcuts.font.pixelSize
                        font.underline: moreShortcuts.hovered
                        color: Theme.blueInk
                        Accessible.ignored: true
                    }
                    onClicked: window.model.act("footer/showShortcuts")
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: window.model.act("footer/showShortcuts")
                    ShortcutsPopover {
                        objectName: "shortcutsPopover"
                        model: window.model
                        // Above the link, which sits at the window's bottom.
                        x: moreShortcuts.width - width
                        y: -height - 8
                    }
                }
            }
        }
    }

    // Open choice lists are drawn here, above everything in the window.
    ChoiceOverlay {
        id: choices
        objectName: "choices"
    }

    // ---- Cards -----------------------------------------------------------
    Component {
        id: requestCard
        Rectangle {
            required property string id
            required property string title
            required property string channel
            required property string code
            required property string codeAccessibleLabel
            required property bool notEncrypted
            required property bool alwaysAllow
            required property bool showsAlwaysAllow
            required property bool showsBrowserNote
            required property bool showsNotificationNote

            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            implicitHeight: cardColumn.implicitHeight + 32
            radius: 18
            color: Theme.surface
            border.width: 1
            border.color: Theme.accent
            Accessible.role: Accessible.Grouping
            Accessible.name: title

            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                PlainLabel {
                    text: title
                    font.family: Theme.roundedFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                }
                PlainLabel {
                    text: channel
                    color: Theme.muted
                    font.pixelSize: 12
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: code !== ""
                    spacing: 8
                    Note {
                        text: window.model.requestTexts.codeLead
                        Layout.fillWidth: false
                    }
                    B.Label {
                        text: code
                        textFormat: Text.PlainText
                        color: Theme.ink
                        font.family: Theme.roundedFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        font.letterSpacing: 2
                        Accessible.name: codeAccessibleLabel
                    }
                }
                VelLabel {
                    visible: notEncrypted
                    text: window.model.requestTexts.plainWarning
                    symbol: "exclamationmark.triangle.fill"
                    color: Theme.coralInk
                    wrapMode: Text.Wrap
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                    Layout.fillWidth: true
                }
                Note {
                    visible: showsBrowserNote
                    text: window.model.requestTexts.browserNote
                }
                Note {
                    visible: showsNotificationNote
                    text: window.model.requestTexts.notificationNote
                }
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    VelSwitch {
                        visible: showsAlwaysAllow
                        text: window.model.requestTexts.alwaysAllow
                        on: alwaysAllow
                        onSwitched: window.model.act("request/always/" + id)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    VelButton {
                        text: window.model.requestTexts.deny
                        onClicked: window.model.act("request/deny/" + id)
                    }
                    VelButton {
                        text: window.model.requestTexts.allow
                        primary: true
                        onClicked: window.model.act("request/allow/" + id)
                    }
                }
            }
        }
    }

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
        SectionCard {
            id: toolsSection
            title: window.model.tools.title
            subtitle: window.model.tools.subtitle
            symbol: window.model.tools.symbol
            tileColour: Theme.colour(window.model.tools.colour)
            GridLayout {
                Layout.fillWidth: true
                columns: window.model.gridColumns(toolsSection.width - 40, 0)
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: window.model.tools.profiles
                    VelButton {
                        required property var modelData
                        text: modelData.title
                        symbol: modelData.symbol
                        primary: modelData.chosen
                        Layout.fillWidth: true
                        B.ToolTip.visible: hovered && modelData.tooltip !== ""
                        B.ToolTip.text: modelData.tooltip
                        onClicked: window.model.act(modelData.key)
                    }
                }
            }
            Note {
                visible: text !== ""
                text: window.model.tools.pickCaption
            }
            GridLayout {
                Layout.fillWidth: true
                columns: window.model.gridColumns(toolsSection.width - 40, 1)
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: window.model.tools.tools
                    VelButton {
                        required property var modelData
                        text: modelData.title
                        symbol: modelData.symbol
                        primary: modelData.shown
                        Layout.fillWidth: true
                        Accessible.name: modelData.accessibleLabel !== "" ? modelData.accessibleLabel : text
                        B.ToolTip.visible: hovered && modelData.tooltip !== ""
                        B.ToolTip.text: modelData.tooltip
                        onClicked: window.model.act(modelData.key)
                    }
                }
            }
            RowLayout {
                spacing: 12
                Layout.fillWidth: true
                Note {
                    text: window.model.tools.followText
                }
                VelButton {
                    text: window.model.tools.changeOrderTitle
                    onClicked: window.model.act("tools/changeOrder")
                }
            }
        }
    }

    Component {
        id: presentingCard
        SectionCard {
            title: window.model.presenting.title
            subtitle: window.model.presenting.subtitle
            symbol: window.model.presenting.symbol
            tileColour: Theme.colour(window.model.presenting.colour)
            VelSwitch {
                text: window.model.presenting.liveTitle
                on: window.model.presenting.liveOn
                onSwitched: now => window.model.act(now ? "live/on" : "live/off")
            }
            Note {
                visible: text !== ""
                text: window.model.presenting.liveSubtitle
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
        Rectangle {
            implicitHeight: failureRow.implicitHeight + 32
            radius: 18
            color: Qt.rgba(Theme.coral.r, Theme.coral.g, Theme.coral.b, 0.16)
            border.width: 1
            border.color: Theme.coral
            Accessible.role: Accessible.Grouping
            Accessible.name: window.model.serverFailure.text
            RowLayout {
                id: failureRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                VelLabel {
                    text: window.model.serverFailure.text
                    symbol: window.model.serverFailure.symbol
                    color: Theme.coralInk
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                VelButton {
                    text: window.model.serverFailure.tryAgainTitle
                    onClicked: window.model.act("serverFailure/tryAgain")
                }
            }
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
