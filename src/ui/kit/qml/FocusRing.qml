import QtQuick
import Vellora.Kit

// The ring around the control that the keyboard reaches (Tab, Shift+Tab;
// not a click): drawn just outside the control's face, so it never covers
// what the control says and reads on every fill the control may have. Place
// it as the control's child, or as a sibling naming the control as `target`.
Rectangle {
    // A sibling whose face it surrounds; the parent when none is named.
    property Item target: null
    // The control whose focus it shows.
    property Item control: target ? target : parent
    // Drawn while the keyboard is on the control unless told otherwise.
    property bool shown: control !== null && control.visualFocus === true
    // The corner radius of what it surrounds.
    property real targetRadius: 12
    property real faceRadius: targetRadius

    anchors.fill: target ? target : parent
    anchors.margins: -3
    radius: faceRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    visible: shown
    Accessible.ignored: true
}
