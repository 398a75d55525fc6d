import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The card shown until the presenter first chooses the tools devices show:
// tick use cases, then take their tools or every tool. Either button hands
// the choice up through chooseUseCases (an empty list: every tool).
Rectangle {
    id: card

    // The hub's use cases: [{id, title, detail, tools: [ids], symbol}].
    property alias useCases: choice.useCases
    signal chooseUseCases(var ids)

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.control

    ToolChoiceModel {
        id: choice
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            B.Label {
                text: "What will you use Vellora for?"
                color: Theme.ink
                font.family: Theme.roundedFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            B.Label {
                text: "Your iPhone, iPad and browsers show the tools you need, so small screens stay tidy. Choose any that fit."
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
            }
        }

        // A grid positioner, not a grid layout: Qt 6.4's layouts read a freed
        // delegate when a repeater rebuilds during their first pass. Tiles of
        // one row share its height, as a layout's would.
        Grid {
            id: tiles
            columns: 2
            columnSpacing: 10
            rowSpacing: 10
            Layout.fillWidth: true

            // Counts the tiles made, so the rows' heights follow each one.
            property int made: 0

            Repeater {
                id: tileRepeater
                model: choice.count
                onItemAdded: ++tiles.made
                onItemRemoved: ++tiles.made
                B.AbstractButton {
                    id: tile

                    required property int index
                    readonly property var modelData: choice.tiles[index]
                    readonly property real ownHeight: Math.max(86, implicitContentHeight + topPadding + bottomPadding)
                    readonly property Item partner: tiles.made >= 0 ? tileRepeater.itemAt(index ^ 1) : null

                    width: Math.max(10, (tiles.width - tiles.columnSpacing) / 2)
                    height: Math.max(ownHeight, partner ? partner.ownHeight : 0)
                    implicitHeight: ownHeight
                    padding: 12
                    text: modelData.title
                    onClicked: choice.toggle(modelData.id)

                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.description: modelData.detail
                    Accessible.selectable: true
                    Accessible.selected: modelData.ticked
                    Accessible.onPressAction: clicked()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    FocusRing {
                        target: tile
                        shown: tile.visualFocus
                    }

                    // Positioners, not layouts: wrapped text reports its height
                    // only once its width is set, which a column of fixed width does.
                    contentItem: Item {
                        implicitHeight: Math.max(tick.implicitHeight, texts.height)
                        Symbol {
                            id: tick
                            name: tile.modelData.tickSymbol
                            size: 18
                            color: tile.modelData.tickColour
                        }
                        Column {
                            id: texts
                            x: tick.implicitWidth + 10
                            width: parent.width - x
                            spacing: 3
                            VelLabel {
                                width: parent.width
                                text: tile.modelData.title
                                symbol: tile.modelData.titleSymbol
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                titleAccessible: false
                            }
                            B.Label {
                                width: parent.width
                                text: tile.modelData.detail
                                // Grey is too light on the blue of a ticked tile.
                                color: tile.modelData.ticked ? Theme.ink : Theme.muted
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                Accessible.ignored: true
                            }
                            B.Label {
                                width: parent.width
                                text: tile.modelData.toolsLine
                                color: tile.modelData.ticked ? Theme.ink : Theme.muted
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                Accessible.name: text
                            }
                        }
                    }
                    background: Rectangle {
                        radius: 12
                        color: tile.modelData.fill
                        border.width: tile.modelData.borderWidth
                        border.color: tile.modelData.border
                    }
                }
            }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            VelButton {
                text: "Use These Tools"
                primary: true
                enabled: choice.canUseChosen
                onClicked: card.chooseUseCases(choice.chosen)
            }
            VelButton {
                text: "Show Every Tool"
                onClicked: card.chooseUseCases([])
            }
            Item {
                Layout.fillWidth: true
            }
        }

        B.Label {
            text: "Change the tools and their order any time in Settings → Tools."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.name: text
        }
    }
}
