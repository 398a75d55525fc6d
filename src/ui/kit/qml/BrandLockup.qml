import QtQuick
import QtQuick.Controls.Basic as B
import Vellora.Kit

// The logo in a frame of `width` by width × 128 / 625; the word "Vellora"
// when the picture cannot be loaded.
Item {
    id: lockup

    property real logoWidth: 224
    property url source: "qrc:/qt/qml/Vellora/Kit/Branding/vellora-logo-light.svg"
    readonly property bool showsPicture: logo.status === Image.Ready

    implicitWidth: showsPicture ? logoWidth : fallback.implicitWidth
    implicitHeight: showsPicture ? Kit.brandHeight(logoWidth) : fallback.implicitHeight

    Accessible.role: Accessible.Graphic
    Accessible.name: "Vellora"

    Image {
        id: logo
        anchors.fill: parent
        source: lockup.source
        sourceSize.width: lockup.logoWidth * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        visible: lockup.showsPicture
    }
    B.Label {
        id: fallback
        visible: !lockup.showsPicture
        text: "Vellora"
        color: Theme.ink
        font.family: Theme.roundedFamily
        font.pixelSize: 26
        font.weight: Font.Bold
        Accessible.ignored: true
    }
}
