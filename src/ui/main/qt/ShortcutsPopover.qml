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

    visible: model.footer.popoverOpen
    onClosed: if (model.footer.popoverOpen) model.act("footer/hideShortcuts")
    // A press outside is the window's backdrop's, which closes it without
    // acting on what lies beneath; Escape reaches it through its focus.
    closePolicy: B.Popup.CloseOnEscape
    focus: true
    // Inside the window whatever its size: what does not fit scrolls.
    margins: 8
    width: 320
    padding: 18
    background: Rectangle {
        color: Theme.paper
        radius: 12
        border.width: 1
        border.color: Theme.rule
    }

    contentItem: B.ScrollView {
        id: scroller
        implicitHeight: column.implicitHeight
        contentWidth: availableWidth
        clip: true
        B.ScrollBar.horizontal.policy: B.ScrollBar.AlwaysOff

        ColumnLayout {
            id: column
            width: scroller.availableWidth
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
            // Wraps: "Super" takes a longer name here than the other two.
            Flow {
                spacing: 12
                Layout.fillWidth: true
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
            // The caps in one column as wide as the widest, the titles beside
            // them. Rows in a positioner, not a grid layout: Qt 6.4's layouts
            // crash on a repeater that rebuilds during their first pass.
            Column {
                id: shortcutRows
                property int made: 0
                readonly property real capWidth: {
                    // Read through `made`, so it follows each row made or removed.
                    const rows = made >= 0 ? rowRepeater.count : 0;
                    let widest = 0;
                    for (let i = 0; i < rows; ++i) {
                        const row = rowRepeater.itemAt(i);
                        if (row)
                            widest = Math.max(widest, row.capWidth);
                    }
                    return widest;
                }
                spacing: 8
                opacity: popover.list.rowsOpacity
                Layout.fillWidth: true
                Repeater {
                    id: rowRepeater
                    model: popover.list.rows
                    onItemAdded: ++shortcutRows.made
                    onItemRemoved: ++shortcutRows.made
                    Item {
                        id: shortcutRow
                        required property var modelData
                        readonly property real capWidth: rowCap.implicitWidth
                        width: shortcutRows.width
                        implicitHeight: Math.max(rowCap.implicitHeight, rowTitle.implicitHeight)
                        KeyCap {
                            id: rowCap
                            cap: shortcutRow.modelData.cap
                            keys: shortcutRow.modelData.keys
                            Accessible.name: shortcutRow.modelData.title + ", " + shortcutRow.modelData.keys
                        }
                        Text {
                            id: rowTitle
                            x: shortcutRows.capWidth + 10
                            width: shortcutRow.width - x
                            text: shortcutRow.modelData.title
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: Theme.ink
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                B.Label {
                    text: popover.list.imageRowTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.ink
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.minimumWidth: 80
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                VelButton {
                    id: imageButton
                    text: popover.list.imageButtonTitle
                    symbol: "chevron.down"
                    Layout.maximumWidth: column.width * 0.55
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
}
