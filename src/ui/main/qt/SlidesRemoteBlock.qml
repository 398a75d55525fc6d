import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The slides remote below the Presenting card's rule: its switch and, while
// the remote is on, the banner that says whether a slideshow is found and
// what to do next, the one permission step still missing, the switch that
// lets a step bring the slideshow forward, and the way to the permissions.
// Texts and keys come from the model's presenting.slides section.
ColumnLayout {
    id: block

    required property QtObject model
    readonly property var s: model.presenting.slides

    spacing: 10

    component Caption: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        Layout.fillWidth: true
        Accessible.name: text
    }

    // A switch with its second line under the title.
    component NotedSwitch: ColumnLayout {
        id: noted
        property alias text: toggle.text
        property alias on: toggle.on
        property string note: ""
        signal switched(bool on)
        spacing: 2
        Layout.fillWidth: true
        VelSwitch {
            id: toggle
            Accessible.description: noted.note
            onSwitched: now => noted.switched(now)
        }
        Caption {
            text: noted.note
            Accessible.ignored: true
        }
    }

    NotedSwitch {
        objectName: "slidesRemoteSwitch"
        text: block.s.title
        note: block.s.subtitle
        on: block.s.on
        onSwitched: now => block.model.act(now ? "slides/on" : "slides/off")
    }

    // Read as one element: the headline, then the second line. Its words and
    // symbol are in ink: the phase's own inks (success on mint, amber ink on
    // amber) are too faint on their fills to read.
    Rectangle {
        id: banner
        objectName: "slidesBanner"
        visible: block.s.on
        Layout.fillWidth: true
        implicitHeight: bannerRow.implicitHeight + 24
        radius: 12
        color: Theme.colour(block.s.bannerFill)
        Accessible.role: Accessible.StaticText
        Accessible.name: [block.s.headline, block.s.warning, block.s.note].filter(t => t !== "").join(". ")

        RowLayout {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Symbol {
                name: block.s.bannerSymbol
                size: 20
                color: Theme.ink
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                B.Label {
                    text: block.s.headline
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
                VelLabel {
                    visible: block.s.warning !== ""
                    text: block.s.warning
                    symbol: block.s.warningSymbol
                    color: Theme.ink
                    symbolColor: Theme.colour(block.s.warningInk)
                    font: Qt.font({ family: Theme.fontFamily, pixelSize: 12, weight: Font.DemiBold })
                    wrapMode: Text.Wrap
                    titleAccessible: false
                    Layout.fillWidth: true
                }
                B.Label {
                    visible: block.s.note !== ""
                    text: block.s.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.ink
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
            }
        }
    }

    RowLayout {
        visible: block.s.on && block.s.hasPermissionRow
        spacing: 10
        Layout.fillWidth: true
        VelButton {
            text: block.s.permissionButton.title
            primary: block.s.permissionButton.primary
            onClicked: block.model.act(block.s.permissionButton.key)
        }
        Caption {
            text: block.s.permissionText
            Layout.alignment: Qt.AlignVCenter
        }
    }

    NotedSwitch {
        visible: block.s.on
        text: block.s.bringForwardTitle
        note: block.s.bringForwardSubtitle
        on: block.s.bringForwardOn
        onSwitched: now => block.model.act(now ? "slides/bringForward/on" : "slides/bringForward/off")
    }

    // A link: text only.
    B.AbstractButton {
        id: permissions
        visible: block.s.on
        text: block.s.permissionsTitle
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        onClicked: block.model.act("slides/permissions")
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: block.model.act("slides/permissions")
        contentItem: Text {
            text: permissions.text
            color: Theme.blueInk
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.underline: permissions.hovered || permissions.visualFocus
            Accessible.ignored: true
        }
        background: null
    }
}
