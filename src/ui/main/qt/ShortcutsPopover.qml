import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The "More shortcuts" popover: every system-wide shortcut with its keys, the
// image for the image shortcut and the switch for all of them. Whether it is
// open is the model's; closing it in any way tells the model.
B.Popup {
    id: popover

    required property QtObject model
    readonly property var list: model.shortcutsList

    // A key combination on a cap; its tooltip and name spell the keys out.
    component KeyCap: Rectangle {
        property string cap
        property string keys
        implicitWidth: capText.implicitWidth + 12
        implicitHeight: capText.implicitHeight + 4
        radius: 5
        color: Theme.surface
        border.width: 1
        border.color: Theme.control
        Accessible.role: Accessible.StaticText
        Accessible.name: keys
        B.ToolTip.visible: capHover.hovered
        B.ToolTip.text: keys
        HoverHandler {
            id: capHover
        }
        Text {
            id: capText
            anchors.centerIn: parent
            text: parent.cap
            font.family: Theme.roundedFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.ink
            Accessible.ignored: true
        }
    }

    visible: model.footer.popoverOpen
    onClosed: if (model.footer.popoverOpen) model.act("footer/hideShortcuts")
    closePolicy: B.Popup.CloseOnEscape | B.Popup.CloseOnPressOutside
    width: 320
    padding: 18
    background: Rectangle {
        color: Theme.paper
        radius: 12
        border.width: 1
        border.color: Theme.rule
    }

    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.Grouping
        Accessible.name: popover.list.heading

        ColumnLayout {
            spacing: 3
            B.Label {
                text: popover.list.heading
                font.family: Theme.roundedFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            B.Label {
                text: popover.list.subheading
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.muted
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        RowLayout {
            spacing: 12
            Repeater {
                model: popover.list.legend
                Row {
                    required property var modelData
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.accessibleLabel
                    Text {
                        text: modelData.symbol
                        font.family: Theme.roundedFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.ink
                        Accessible.ignored: true
                    }
                    Text {
                        text: modelData.name
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.muted
                        Accessible.ignored: true
                    }
                }
            }
        }
        ColumnLayout {
            spacing: 8
            opacity: popover.list.rowsOpacity
            Layout.fillWidth: true
            Repeater {
                model: popover.list.rows
                RowLayout {
                    required property var modelData
                    spacing: 10
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.title + ", " + modelData.keys
                    Item {
                        implicitWidth: 64
                        implicitHeight: cap.implicitHeight
                        Layout.alignment: Qt.AlignTop
                        KeyCap {
                            id: cap
                            cap: modelData.cap
                            keys: modelData.keys
                            // The longer Linux caps outgrow the column.
                            width: Math.min(implicitWidth, 120)
                        }
                    }
                    Text {
                        text: modelData.title
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: Theme.ink
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Layout.leftMargin: Math.max(0, cap.width - 64)
                        Accessible.ignored: true
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            B.Label {
                text: popover.list.imageRowTitle
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.ink
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            VelButton {
                id: imageButton
                text: popover.list.imageButtonTitle
                symbol: "chevron.down"
                onClicked: imageMenu.popup(imageButton, 0, imageButton.height)
                B.Menu {
                    id: imageMenu
                    Repeater {
                        model: popover.list.imageMenu
                        B.MenuItem {
                            required property var modelData
                            text: modelData.title
                            onTriggered: popover.model.act(modelData.key)
                            Accessible.onPressAction: triggered()
                        }
                    }
                    B.MenuSeparator {
                        visible: popover.list.imageMenuSeparator
                        height: visible ? implicitHeight : 0
                    }
                    B.MenuItem {
                        text: popover.list.addImageTitle
                        onTriggered: popover.model.act("shortcuts/addImage")
                        Accessible.onPressAction: triggered()
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.rule
        }
        VelSwitch {
            text: popover.list.switchTitle
            on: popover.list.shortcutsOn
            font.pixelSize: 13
            onSwitched: popover.model.act("shortcuts/toggle")
        }
        B.Label {
            text: popover.list.note
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.muted
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
