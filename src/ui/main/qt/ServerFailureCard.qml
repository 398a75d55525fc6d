import QtQuick
import QtQuick.Layouts
import Vellora.Kit

// The HTTP server could not start: the fixed sentence, and "Try Again".
Rectangle {
    id: card

    required property QtObject model
    readonly property var failure: model.serverFailure

    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: Theme.coral
    border.width: 1
    border.color: Theme.control
    Accessible.role: Accessible.Grouping
    Accessible.name: failure.text

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        VelLabel {
            text: card.failure.text
            symbol: card.failure.symbol
            color: Theme.ink
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: Font.DemiBold })
            Layout.fillWidth: true
        }
        VelButton {
            text: card.failure.tryAgainTitle
            primary: true
            onClicked: card.model.act("serverFailure/tryAgain")
        }
    }
}
