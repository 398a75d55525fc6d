import QtQuick
import QtQuick.Controls.Basic as B
import Vellora.Kit

// The one button look: plain, primary or destructive. An assistive press
// (AT-SPI "Press") does what a click does.
B.Button {
    id: control

    property bool primary: false
    property bool destructive: false
    // A symbol name ("trash"); empty for a title alone.
    property string symbol: ""
    // Replaces the title row, for buttons that show more than a label.
    property Component content: null

    readonly property var look: Kit.buttonLook(primary, destructive, enabled, hovered, down, Theme.reduceMotion)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    implicitHeight: Math.max(44, implicitContentHeight)
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    font.family: Theme.roundedFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    scale: look.scale
    opacity: look.opacity
    Behavior on scale {
        NumberAnimation {
            duration: control.look.pressDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.22, 0.8, 0.24, 1, 1, 1]
        }
    }
    Behavior on opacity {
        NumberAnimation {
            duration: control.look.pressDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.22, 0.8, 0.24, 1, 1, 1]
        }
    }

    contentItem: Loader {
        sourceComponent: control.content ? control.content : titleRow
        Component {
            id: titleRow
            VelLabel {
                text: control.text
                symbol: control.symbol
                color: control.look.text
                font: control.font
                titleAccessible: false
            }
        }
    }

    background: Item {
        implicitHeight: 44
        SoftShadow {
            anchors.fill: face
            radius: face.radius
            color: control.look.shadow
            strength: control.look.shadowOpacity
            blur: control.look.shadowRadius
            offsetY: control.look.shadowOffsetY
        }
        Rectangle {
            id: face
            anchors.fill: parent
            radius: 12
            color: control.look.fill
            border.width: 1
            border.color: control.look.border
            Behavior on border.color {
                ColorAnimation {
                    duration: control.look.hoverDuration
                    easing.type: Easing.OutQuad
                }
            }
        }
        FocusRing {
            anchors.fill: face
            control: control
            faceRadius: face.radius
        }
    }
}
