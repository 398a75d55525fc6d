import QtQuick
import Vellora.Kit

// A symbol by the name the windows use ("chevron.down"), from the icon font.
// Decoration only: whatever it stands beside carries the name.
Text {
    property string name: ""
    property real size: 16

    text: Kit.symbol(name)
    font.family: Theme.symbolFamily
    font.pixelSize: size
    color: Theme.ink
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
