import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The strip at the window's bottom: what is happening in one or two lines,
// and on its right one shortcut at a time with the link to all of them.
Rectangle {
    id: footer

    required property QtObject model
    readonly property var section: model.footer

    implicitHeight: row.implicitHeight + 24
    // White rather than paper: the green of "a device is connected" needs it.
    color: Theme.surface

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.rule
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        Symbol {
            name: footer.section.statusSymbol
            size: 15
            color: Theme.colour(footer.section.statusColour)
            Layout.alignment: Qt.AlignVCenter
        }
        B.Label {
            text: footer.section.message
            textFormat: Text.PlainText
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            Layout.preferredWidth: 16
        }
        // The tip: one container for assistive tools, its parts silent.
        RowLayout {
            spacing: 6
            Accessible.role: Accessible.StaticText
            Accessible.name: footer.section.tipAccessibleLabel
            KeyCap {
                visible: footer.section.shortcutsOn
                cap: footer.section.tipCap
                keys: footer.section.tipKeys
                Accessible.ignored: true
            }
            B.Label {
                text: footer.section.tipTitle
                textFormat: Text.PlainText
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                // Whole where it fits; the message wraps first.
                Layout.minimumWidth: Math.min(implicitWidth, 260)
                Layout.maximumWidth: 260
                Accessible.ignored: true
            }
        }
        B.AbstractButton {
            id: more
            text: footer.section.moreTitle
            font.family: Theme.fontFamily
            font.pixelSize: 12
            hoverEnabled: true
            padding: 2
            contentItem: Text {
                text: more.text
                font.family: more.font.family
                font.pixelSize: more.font.pixelSize
                font.underline: more.hovered || more.visualFocus
                color: Theme.blueInk
                Accessible.ignored: true
            }
            FocusRing {
                target: more
                shown: more.visualFocus
                targetRadius: 3
            }
            // The popover opens and closes from here; while it is open a
            // click outside it only closes it.
            onClicked: footer.model.act(footer.section.popoverOpen ? "footer/hideShortcuts" : "footer/showShortcuts")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: clicked()
            ShortcutsPopover {
                objectName: "shortcutsPopover"
                model: footer.model
                // Above the link, which sits at the window's bottom, never
                // over it: what does not fit above scrolls.
                x: more.width - width
                y: -height - 8
                height: Math.min(implicitHeight, more.mapToItem(null, 0, 0).y + 0 * footer.Window.height - 16)
            }
        }
    }
}
