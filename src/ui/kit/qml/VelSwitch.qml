import QtQuick
import QtQuick.Controls.Basic as B
import Vellora.Kit

// A switch over a value its owner keeps. An assistive toggle (AT-SPI
// "Toggle") changes `checked` without the toggled() signal, so the owner
// hears of every change, by click, key or assistive tool, through switched().
B.Switch {
    id: control

    // The owner's value; the switch shows it.
    property bool on: false
    signal switched(bool on)

    checked: on
    onCheckedChanged: if (checked !== on) switched(checked)

    font.family: Theme.fontFamily
    font.pixelSize: 14
    palette.highlight: Theme.blueInk
    palette.windowText: Theme.ink

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    FocusRing {
        faceRadius: 8
    }
}
