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
    focusPolicy: Qt.StrongFocus
    onCheckedChanged: if (checked !== on) {
        // An assistive toggle reaches a greyed switch too: it changes
        // nothing there.
        if (!enabled) {
            checked = Qt.binding(() => control.on);
            return;
        }
        switched(checked);
        settle.restart();
    }

    // An owner that keeps its value (Live view refused, say) never changes
    // `on`, so nothing would bring the switch back: once the owner has had
    // its turn, the switch shows the owner's value again.
    Timer {
        id: settle
        interval: 250
        onTriggered: if (control.checked !== control.on) control.checked = Qt.binding(() => control.on)
    }

    font.family: Theme.fontFamily
    font.pixelSize: 14
    palette.highlight: Theme.blueInk
    palette.windowText: Theme.ink

    // Space flips a switch; Enter does too.
    Keys.onReturnPressed: event => {
        if (!event.isAutoRepeat)
            toggle();
    }
    Keys.onEnterPressed: event => {
        if (!event.isAutoRepeat)
            toggle();
    }

    // The keyboard's place, around the whole switch and its title.
    FocusRing {
        target: control
        shown: control.visualFocus
        targetRadius: 6
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
}
