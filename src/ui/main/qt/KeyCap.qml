import QtQuick
import QtQuick.Controls.Basic as B
import Vellora.Kit

// A key combination drawn as a key cap; its tooltip and its name spell the
// keys out.
Rectangle {
    id: cap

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
        text: cap.cap
        font.family: Theme.roundedFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.ink
        Accessible.ignored: true
    }
}
