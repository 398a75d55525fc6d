import QtQuick

// A soft shadow under a rounded shape, made of a few widening rings so it
// needs no shader (Qt 6.4's software renderer has none for blur).
Item {
    id: shadow

    property real radius: 12
    property color color: "black"
    // Total opacity of the shadow at its darkest.
    property real strength: 0.1
    property real blur: 4
    property real offsetY: 2
    readonly property int steps: 4

    Repeater {
        model: shadow.steps
        Rectangle {
            readonly property real spread: shadow.blur * (index + 1) / shadow.steps
            x: -spread / 2
            y: shadow.offsetY - spread / 2
            width: shadow.width + spread
            height: shadow.height + spread
            radius: shadow.radius + spread / 2
            color: shadow.color
            opacity: shadow.strength / shadow.steps
        }
    }
}
