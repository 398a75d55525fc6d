import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// A main-window section: a symbol tile, a title (and a subtitle when there is
// one), then the section's own content.
Rectangle {
    id: card

    property string title: ""
    property string subtitle: ""
    property string symbol: "circle"
    property color tileColour: Theme.accent
    default property alias content: body.data

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40
    radius: 22
    color: Theme.surface
    border.width: 1
    border.color: Theme.rule

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 12
                color: card.tileColour
                Accessible.ignored: true
                Symbol {
                    anchors.centerIn: parent
                    name: card.symbol
                    size: 22
                }
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                B.Label {
                    text: card.title
                    color: Theme.ink
                    font.family: Theme.roundedFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                B.Label {
                    visible: card.subtitle !== ""
                    text: card.subtitle
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    Accessible.ignored: !visible
                }
            }
        }
        ColumnLayout {
            id: body
            spacing: 16
            Layout.fillWidth: true
        }
    }
}
