import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The Tools card: a whole use case at once, or tool by tool. Each chip shows
// its state in its symbol and outline; every press goes to the hub.
SectionCard {
    id: section

    required property QtObject model
    readonly property var tools: model.tools

    // "control" is the kit's constant colour, not a sheet token.
    function tint(token) {
        return token === "control" ? Theme.control : Theme.colour(token);
    }

    // The plain chip both grids use: a rounded face that takes the whole
    // click, Space and Enter, and shows the keyboard's place.
    component Chip: B.AbstractButton {
        id: chip
        property string fillToken
        property string outlineToken
        property real outlineOpacity: 1
        property real outlineWidth: 1
        property string tooltip

        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 10
        rightPadding: 10
        B.ToolTip.visible: hovered && tooltip !== ""
        B.ToolTip.text: tooltip
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()

        background: Item {
            Rectangle {
                id: face
                anchors.fill: parent
                radius: 10
                color: section.tint(chip.fillToken)
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: chip.outlineWidth
                border.color: section.tint(chip.outlineToken)
                opacity: chip.outlineOpacity
            }
            FocusRing {
                target: face
                shown: chip.visualFocus
                targetRadius: 10
            }
        }
    }

    title: tools.title
    subtitle: tools.subtitle
    symbol: tools.symbol
    tileColour: Theme.colour(tools.colour)

    // Chips in grid positioners, not grid layouts: Qt 6.4's layouts read a
    // freed delegate when a repeater rebuilds during their first pass.
    Grid {
        id: profileGrid
        readonly property real cellWidth: (width - columnSpacing * (columns - 1)) / columns
        Layout.fillWidth: true
        columns: section.model.gridColumns(section.width - 40, 0)
        columnSpacing: 8
        rowSpacing: 8
        Repeater {
            model: section.tools.profiles
            Chip {
                id: profile
                required property var modelData
                width: profileGrid.cellWidth
                text: modelData.title
                fillToken: modelData.fill
                outlineToken: modelData.outline
                outlineOpacity: modelData.outlineOpacity
                tooltip: modelData.tooltip
                implicitHeight: 34
                Accessible.name: modelData.title
                Accessible.selectable: true
                Accessible.selected: modelData.chosen
                onClicked: section.model.act(modelData.key)
                // The label at its own width, centred in the chip.
                contentItem: Item {
                    implicitHeight: profileLabel.implicitHeight
                    VelLabel {
                        id: profileLabel
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width)
                        text: profile.modelData.title
                        symbol: profile.modelData.symbol
                        color: section.tint(profile.modelData.ink)
                        titleAccessible: false
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 12, weight: Font.DemiBold })
                    }
                }
            }
        }
    }
    B.Label {
        visible: text !== ""
        text: section.tools.pickCaption
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Grid {
        id: toolGrid
        readonly property real cellWidth: (width - columnSpacing * (columns - 1)) / columns
        Layout.fillWidth: true
        columns: section.model.gridColumns(section.width - 40, 1)
        columnSpacing: 8
        rowSpacing: 8
        Repeater {
            model: section.tools.tools
            Chip {
                id: tool
                required property var modelData
                width: toolGrid.cellWidth
                text: modelData.title
                fillToken: modelData.fill
                outlineToken: modelData.outline
                outlineOpacity: 0.6
                outlineWidth: modelData.outlineWidth
                tooltip: modelData.tooltip
                implicitHeight: 36
                Accessible.name: modelData.accessibleLabel !== "" ? modelData.accessibleLabel : modelData.title
                Accessible.description: modelData.accessibleValue
                Accessible.selectable: true
                Accessible.selected: modelData.shown
                onClicked: section.model.act(modelData.key)
                contentItem: RowLayout {
                    spacing: 8
                    Symbol {
                        name: tool.modelData.symbol
                        size: 15
                        color: section.tint(tool.modelData.ink)
                        Layout.preferredWidth: 18
                    }
                    B.Label {
                        text: tool.modelData.title
                        color: section.tint(tool.modelData.ink)
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: tool.modelData.shown ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Symbol {
                        name: tool.modelData.stateSymbol
                        size: 15
                        color: section.tint(tool.modelData.stateColour)
                    }
                }
            }
        }
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        B.Label {
            text: section.tools.followText
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VelButton {
            text: section.tools.changeOrderTitle
            onClicked: section.model.act("tools/changeOrder")
        }
    }
}
