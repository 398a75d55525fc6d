import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// An icon and a title: the icon centred in a column 18 wide, 9 from the title.
RowLayout {
    id: label

    property string text: ""
    property string symbol: ""
    property color color: Theme.ink
    // A status colour may be bright enough for a symbol (3:1) but not for
    // text (4.5:1): then the symbol takes it and the title stays `color`.
    property color symbolColor: color
    property font font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
    property int wrapMode: Text.NoWrap
    // Off where a control already carries the title as its own name.
    property bool titleAccessible: true

    spacing: 9

    Item {
        visible: label.symbol !== ""
        Layout.preferredWidth: 18
        Layout.fillHeight: true
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: icon.implicitHeight
        Symbol {
            id: icon
            anchors.centerIn: parent
            name: label.symbol
            size: label.font.pixelSize + 3
            color: label.symbolColor
        }
    }
    B.Label {
        text: label.text
        color: label.color
        font: label.font
        wrapMode: label.wrapMode
        elide: label.wrapMode === Text.NoWrap ? Text.ElideRight : Text.ElideNone
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Accessible.name: text
        Accessible.ignored: !label.titleAccessible
    }
}
