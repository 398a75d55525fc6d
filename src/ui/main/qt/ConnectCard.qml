import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The Connect card of the main window: how devices come in. Layout and
// bindings only; every text, visibility and enabled state comes from the
// model's `connect` map and every control hands its key to model.act().
SectionCard {
    id: card

    required property QtObject model
    readonly property var c: model.connect

    title: c.title
    subtitle: c.subtitle
    symbol: c.symbol
    tileColour: Theme.colour(c.colour)

    Component.onCompleted: {
        card.model.setReduceMotion(Theme.reduceMotion);
        card.model.connectShown();
    }
    onVisibleChanged: if (visible) card.model.connectShown()

    // ---- Pieces ------------------------------------------------------------
    component Body: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.ink
        font.family: Theme.fontFamily
        font.pixelSize: 13
        Layout.fillWidth: true
        Accessible.name: text
    }
    component Note: Body {
        color: Theme.muted
        font.pixelSize: 12
    }

    // One choice of several, each a page tab for assistive tools.
    component Segmented: Rectangle {
        id: seg
        property var control
        readonly property var segments: control ? control.segments : []
        // The buttons' own widths side by side; stretched, they share the room.
        property int made: 0
        readonly property real naturalWidth: {
            // Read through `made`, so it follows each button made or removed.
            const buttons = made >= 0 ? segRepeater.count : 0;
            let sum = segRow.spacing * Math.max(0, buttons - 1);
            for (let i = 0; i < buttons; ++i) {
                const button = segRepeater.itemAt(i);
                if (button)
                    sum += button.implicitWidth;
            }
            return sum;
        }
        implicitWidth: naturalWidth + 6
        implicitHeight: 36
        radius: 10
        color: Theme.colour("paper-2")
        border.width: 1
        border.color: Theme.rule
        Accessible.role: Accessible.PageTabList
        Accessible.name: control ? control.title : ""
        // Repeated buttons sit in positioners throughout the window, never
        // straight in a layout: Qt 6.4's layouts read a freed delegate when a
        // repeater rebuilds during their first pass, and the program crashes.
        Row {
            id: segRow
            anchors.fill: parent
            anchors.margins: 3
            spacing: 2
            // By count: a rebuild with the same segments keeps the buttons,
            // and with them keyboard focus and what assistive tools hold.
            Repeater {
                id: segRepeater
                model: seg.segments.length
                onItemAdded: ++seg.made
                onItemRemoved: ++seg.made
                // A tab button is a page tab to assistive tools, checked
                // while chosen; the siblings uncheck themselves.
                B.TabButton {
                    id: segButton
                    required property int index
                    readonly property var modelData: seg.segments[index]
                    text: modelData.title
                    checkable: true
                    checked: modelData.selected
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    width: implicitWidth + Math.max(0, segRow.width - seg.naturalWidth) / Math.max(1, segRepeater.count)
                    height: segRow.height
                    implicitWidth: segText.implicitWidth + 28
                    onClicked: card.model.act(modelData.key)
                    Accessible.name: text
                    Accessible.selectable: true
                    Accessible.selected: modelData.selected
                    Accessible.onPressAction: card.model.act(modelData.key)
                    background: Rectangle {
                        radius: 8
                        color: segButton.modelData.selected ? Theme.surface
                             : segButton.hovered ? Qt.rgba(1, 1, 1, 0.5) : "transparent"
                        border.width: segButton.modelData.selected ? 1 : 0
                        border.color: Theme.rule
                    }
                    contentItem: Text {
                        id: segText
                        text: segButton.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.ink
                        font.family: Theme.roundedFamily
                        font.pixelSize: 13
                        font.weight: segButton.modelData.selected ? Font.Bold : Font.Medium
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // A button of the model's (a ConnectButtonView).
    component ModelButton: VelButton {
        property var spec
        text: spec ? spec.title : ""
        symbol: spec ? spec.symbol : ""
        primary: spec ? spec.primary : false
        enabled: spec ? spec.enabled : false
        Accessible.name: spec ? spec.accessibleLabel : ""
        B.ToolTip.visible: hovered && spec !== undefined && spec.tooltip !== ""
        B.ToolTip.text: spec ? spec.tooltip : ""
        onClicked: card.model.act(spec.key)
    }

    // A QR code on a white plate, module-sharp.
    component QrTile: Rectangle {
        property var tile
        property int side: 120
        visible: tile !== undefined && tile.source !== ""
        implicitWidth: side + 16
        implicitHeight: side + 16
        radius: 12
        color: Theme.colour("white")
        Accessible.role: Accessible.Graphic
        Accessible.name: tile ? tile.accessibleLabel : ""
        Image {
            anchors.centerIn: parent
            width: parent.side
            height: parent.side
            source: parent.tile ? parent.tile.source : ""
            sourceSize: Qt.size(parent.side, parent.side)
            fillMode: Image.PreserveAspectFit
            smooth: false
            cache: false
            Accessible.ignored: true
        }
    }

    // "1." and the text, on one first baseline.
    component StepRow: RowLayout {
        property string number
        property string text
        spacing: 8
        B.Label {
            text: parent.number
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            Layout.alignment: Qt.AlignTop
            Accessible.ignored: true
        }
        B.Label {
            text: parent.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 12
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Accessible.name: parent.number + " " + text
        }
    }
    component Steps: Column {
        id: steps
        property var rows: []
        spacing: 6
        Layout.fillWidth: true
        Repeater {
            model: steps.rows
            StepRow {
                required property var modelData
                width: steps.width
                number: modelData.number
                text: modelData.text
            }
        }
    }

    // The encrypted link with its code, or what to do without one.
    component LinkBlock: ColumnLayout {
        id: linkBlock
        // A LinkBlockView.
        required property var link
        readonly property bool hasLink: link.hasLink
        spacing: 12
        Layout.fillWidth: true

        Note {
            visible: !linkBlock.hasLink
            text: linkBlock.link.noLinkText
        }
        ModelButton {
            visible: !linkBlock.hasLink
            spec: linkBlock.link.refresh
        }
        RowLayout {
            visible: linkBlock.hasLink
            spacing: 16
            Layout.fillWidth: true
            QrTile {
                tile: linkBlock.link.qr
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Body {
                    text: linkBlock.link.caption
                    font.pixelSize: 12
                }
                ModelButton {
                    spec: linkBlock.link.copy
                }
                B.AbstractButton {
                    id: showLink
                    text: linkBlock.link.showLink.title
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    onClicked: card.model.act(linkBlock.link.showLink.key)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: card.model.act(linkBlock.link.showLink.key)
                    contentItem: Text {
                        text: showLink.text
                        color: Theme.blueInk
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.underline: showLink.hovered
                        Accessible.ignored: true
                    }
                    background: null
                }
                B.TextArea {
                    visible: linkBlock.link.linkText !== ""
                    text: linkBlock.link.linkText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 11
                    color: Theme.ink
                    padding: 0
                    background: null
                    Layout.fillWidth: true
                    Accessible.name: text
                }
            }
        }
        Column {
            id: networkNotes
            spacing: linkBlock.spacing
            visible: noteRepeater.count > 0
            Layout.fillWidth: true
            Repeater {
                id: noteRepeater
                model: linkBlock.hasLink ? linkBlock.link.networkNote : []
                Note {
                    required property string modelData
                    width: networkNotes.width
                    text: modelData
                }
            }
        }
        VelLabel {
            visible: linkBlock.link.hasFirewallWarning
            text: linkBlock.link.firewallWarning.text
            symbol: linkBlock.link.firewallWarning.symbol
            color: Theme.colour(linkBlock.link.firewallWarning.colour)
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
            Layout.fillWidth: true
        }
        ModelButton {
            visible: linkBlock.link.hasNetworkSettings
            spec: linkBlock.link.networkSettings
        }
    }

    // ---- Content -----------------------------------------------------------
    Segmented {
        control: card.c.tabs
        Layout.fillWidth: true
    }

    Loader {
        Layout.fillWidth: true
        sourceComponent: card.c.tab === "browser" ? browserTab : card.c.tab === "computer" ? computerTab : deviceTab
    }

    ColumnLayout {
        id: troubleshooting
        readonly property var t: card.c.troubleshooting
        visible: card.c.hasTroubleshooting
        spacing: 0
        Layout.fillWidth: true
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.rule
        }
        B.AbstractButton {
            id: hintsToggle
            text: troubleshooting.t.title
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 40
            onClicked: card.model.act(troubleshooting.t.key)
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: troubleshooting.t.accessibleValue
            Accessible.onPressAction: card.model.act(troubleshooting.t.key)
            background: Rectangle {
                radius: 10
                color: hintsToggle.hovered ? Theme.colour("paper-2") : "transparent"
            }
            contentItem: RowLayout {
                spacing: 8
                B.Label {
                    text: hintsToggle.text
                    color: Theme.ink
                    font.family: Theme.roundedFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
                Symbol {
                    name: troubleshooting.t.symbol || "chevron.down"
                    size: 16
                    rotation: troubleshooting.t.rotation
                    Behavior on rotation {
                        enabled: troubleshooting.t.animationMs > 0
                        NumberAnimation {
                            duration: troubleshooting.t.animationMs
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }
        }
        ColumnLayout {
            id: hints
            visible: troubleshooting.t.open
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 12
            opacity: visible ? 1 : 0
            Behavior on opacity {
                enabled: troubleshooting.t.animationMs > 0
                NumberAnimation {
                    duration: troubleshooting.t.animationMs
                    easing.type: Easing.InOutQuad
                }
            }
            // One element for assistive tools, reading every hint.
            Accessible.role: Accessible.StaticText
            Accessible.name: troubleshooting.t.hints.map(h => h.number + " " + h.text).join("\n")
            Column {
                id: hintRows
                spacing: hints.spacing
                Layout.fillWidth: true
                Repeater {
                    model: troubleshooting.t.hints
                    StepRow {
                        required property var modelData
                        width: hintRows.width
                        number: modelData.number
                        text: modelData.text
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    // ---- Tabs --------------------------------------------------------------
    Component {
        id: deviceTab
        ColumnLayout {
            spacing: 16
            RowLayout {
                spacing: 10
                Body {
                    text: card.c.methodCaption
                    font.weight: Font.DemiBold
                    Layout.fillWidth: false
                    Accessible.ignored: true
                }
                Segmented {
                    control: card.c.methods
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Loader {
                Layout.fillWidth: true
                sourceComponent: card.c.method === "usb" ? usbBlock
                               : card.c.method === "bluetooth" ? bluetoothBlock : wifiBlock
            }
        }
    }

    Component {
        id: wifiBlock
        ColumnLayout {
            id: wifi
            readonly property var w: card.c.wifi
            spacing: 12
            Body {
                text: wifi.w.intro
            }
            Rectangle {
                id: notice
                visible: wifi.w.hasNotice
                Layout.fillWidth: true
                implicitHeight: noticeColumn.implicitHeight + 28
                radius: 12
                color: Theme.colour(wifi.w.hasNotice ? wifi.w.noticeFill : "blue")
                Accessible.role: Accessible.Grouping
                Accessible.name: wifi.w.noticeText
                ColumnLayout {
                    id: noticeColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    Body {
                        text: wifi.w.noticeText
                        color: wifi.w.noticeFill === "blue" ? Theme.colour("white") : Theme.ink
                        font.pixelSize: 12
                    }
                    ModelButton {
                        visible: wifi.w.hasNoticeButton
                        spec: wifi.w.noticeButton
                    }
                }
            }
            Note {
                visible: text !== ""
                text: wifi.w.nearbyOffWarning
                color: Theme.coralInk
            }
            LinkBlock {
                link: wifi.w.link
            }
            Note {
                text: wifi.w.nameLine
            }
        }
    }

    Component {
        id: usbBlock
        ColumnLayout {
            id: usb
            readonly property var u: card.c.usb
            spacing: 12
            Body {
                text: usb.u.intro
            }
            Steps {
                rows: usb.u.steps
            }
            RowLayout {
                spacing: 12
                B.TextField {
                    id: codeField
                    text: usb.u.fieldText
                    placeholderText: usb.u.placeholder
                    placeholderTextColor: Theme.muted
                    color: Theme.ink
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    leftPadding: 12
                    rightPadding: 12
                    verticalAlignment: TextInput.AlignVCenter
                    implicitWidth: 168
                    implicitHeight: 44
                    Layout.preferredWidth: 168
                    Layout.preferredHeight: 44
                    selectByMouse: true
                    onTextEdited: card.model.setUsbCode(text)
                    onAccepted: if (usb.u.submitKey !== "") card.model.act(usb.u.submitKey)
                    Accessible.name: usb.u.fieldLabel
                    background: Rectangle {
                        radius: 12
                        color: Theme.paper
                        border.width: codeField.activeFocus ? 2 : 1
                        border.color: codeField.activeFocus ? Theme.focus : Theme.control
                    }
                }
                ModelButton {
                    spec: usb.u.connect
                }
                ModelButton {
                    visible: usb.u.hasTurnOff
                    spec: usb.u.turnOff
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            VelLabel {
                visible: usb.u.hasStatus
                text: usb.u.status.text
                symbol: usb.u.status.symbol
                symbolColor: Theme.colour(usb.u.status.colour)
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                Layout.fillWidth: true
            }
        }
    }

    Component {
        id: bluetoothBlock
        ColumnLayout {
            id: bluetooth
            readonly property var b: card.c.bluetooth
            spacing: 12
            Body {
                text: bluetooth.b.intro
            }
            VelSwitch {
                text: bluetooth.b.connections.title
                on: bluetooth.b.connections.on
                enabled: bluetooth.b.connections.enabled
                onSwitched: now => card.model.act(bluetooth.b.connections.key + (now ? "/on" : "/off"))
            }
            Steps {
                rows: bluetooth.b.steps
            }
            Note {
                visible: bluetooth.b.showsStatus
                text: bluetooth.b.status
            }
            ModelButton {
                visible: bluetooth.b.hasSettings
                spec: bluetooth.b.settings
            }
            Note {
                visible: text !== ""
                text: bluetooth.b.settingsNote
            }
        }
    }

    Component {
        id: browserTab
        ColumnLayout {
            id: browser
            readonly property var b: card.c.browser
            readonly property var plain: b.anyBrowser
            spacing: 16
            Body {
                text: browser.b.intro
            }
            Note {
                text: browser.b.detail
            }
            LinkBlock {
                visible: !browser.b.anyBrowserFirst
                link: browser.b.link
            }
            VelSwitch {
                text: browser.plain.toggle ? browser.plain.toggle.title : ""
                on: browser.plain.toggle ? browser.plain.toggle.on : false
                onSwitched: now => card.model.act(browser.plain.toggle.key + (now ? "/on" : "/off"))
                Layout.fillWidth: true
            }
            Note {
                text: browser.plain.warning
            }
            RowLayout {
                visible: browser.plain.showsLink
                spacing: 16
                Layout.fillWidth: true
                QrTile {
                    tile: browser.plain.qr
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Body {
                        text: browser.plain.title
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Body {
                        text: browser.plain.scanText
                        font.pixelSize: 12
                    }
                    ModelButton {
                        visible: browser.plain.hasCopy
                        spec: browser.plain.copy
                    }
                }
            }
            Note {
                visible: text !== ""
                text: browser.plain.noAddressText
            }
            // What keeps guests from reaching the code above, when no
            // encrypted code on this tab says it already.
            Column {
                id: plainNotes
                spacing: browser.spacing
                visible: plainNoteRepeater.count > 0
                Layout.fillWidth: true
                Repeater {
                    id: plainNoteRepeater
                    model: browser.plain.networkNote
                    Note {
                        required property string modelData
                        width: plainNotes.width
                        text: modelData
                    }
                }
            }
            VelLabel {
                visible: browser.plain.hasFirewallWarning
                text: browser.plain.firewallWarning.text
                symbol: browser.plain.firewallWarning.symbol
                color: Theme.colour(browser.plain.firewallWarning.colour)
                wrapMode: Text.Wrap
                font: Qt.font({ family: Theme.fontFamily, pixelSize: 12 })
                Layout.fillWidth: true
            }
            ModelButton {
                visible: browser.plain.hasNetworkSettings
                spec: browser.plain.networkSettings
            }
            // Below the any-browser link while the encrypted one cannot open.
            LinkBlock {
                visible: browser.b.anyBrowserFirst
                link: browser.b.link
            }
        }
    }

    Component {
        id: computerTab
        ColumnLayout {
            id: thisComputer
            readonly property var m: card.c.thisComputer
            spacing: 16
            Body {
                text: thisComputer.m.text
            }
            ModelButton {
                spec: thisComputer.m.drawWithMouse
            }
        }
    }
}
