import QtQuick
import Vellora.Kit

// The ring around the control that the keyboard reaches (Tab, Shift+Tab;
// not a click): drawn just outside the control's face, so it never covers
// what the control says. Place it as the control's child, or over its face.
Rectangle {
    // The control whose focus it shows; its parent unless said.
    property Item control: parent
    // The corner radius of what it surrounds.
    property real faceRadius: 12

    anchors.fill: parent
    anchors.margins: -3
    radius: faceRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    visible: control !== null && control.visualFocus === true
    Accessible.ignored: true
}
