import QtQuick
import Vellora.Kit

// The keyboard's place: a ring just outside `target` (a sibling), drawn
// while `shown`, so it reads on every fill the target may have.
Rectangle {
    required property Item target
    property bool shown: false
    property real targetRadius: 12

    anchors.fill: target
    anchors.margins: -3
    radius: targetRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    visible: shown
}
