import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The status strip: the ready chip, the slides chip while the remote is on,
// the Show drawings switch, and the whiteboard and zoom rows while they apply.
// Texts and choices come from the model's statusStrip section.
ColumnLayout {
    id: strip

    required property QtObject model
    // The window's layer for choice lists.
    required property ChoiceOverlay overlay
    readonly property var section: model.statusStrip

    // A capsule: symbol and title in one ink on a fill.
    component Chip: Rectangle {
        property string title
        property string symbol
        property string fill
        property string ink
        implicitWidth: chipLabel.implicitWidth + 24
        implicitHeight: 30
        radius: 15
        color: Theme.colour(fill)
        Accessible.role: Accessible.StaticText
        Accessible.name: title
        VelLabel {
            id: chipLabel
            anchors.centerIn: parent
            text: parent.title
            symbol: parent.symbol
            color: Theme.colour(parent.ink)
            titleAccessible: false
            font: Qt.font({ family: Theme.roundedFamily, pixelSize: 13, weight: Font.DemiBold })
        }
    }

    spacing: 10

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Chip {
            title: strip.section.readyTitle
            symbol: strip.section.readySymbol
            fill: strip.section.readyFill
            ink: strip.section.readyInk
        }
        Chip {
            visible: strip.section.hasSlides
            title: strip.section.slidesTitle
            symbol: strip.section.slidesSymbol
            fill: strip.section.hasSlides ? strip.section.slidesFill : "mint"
            ink: strip.section.hasSlides ? strip.section.slidesInk : "ink"
        }
        Item {
            Layout.fillWidth: true
        }
        VelSwitch {
            text: strip.section.visibilityTitle
            on: strip.section.drawingsVisible
            onSwitched: strip.model.act("strip/visibility")
        }
    }
    RowLayout {
        visible: strip.section.hasWhiteboard
        spacing: 10
        VelLabel {
            text: strip.section.whiteboardTitle
            symbol: strip.section.whiteboardSymbol
            Layout.fillWidth: false
        }
        B.Label {
            text: strip.section.whiteboardHint
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        VelButton {
            text: strip.section.whiteboardClose
            onClicked: strip.model.act("strip/closeWhiteboard")
        }
    }
    ChoicePicker {
        visible: strip.section.hasScreenPicker
        title: strip.section.screenTitle
        options: strip.section.screenOptions
        selection: strip.section.screenSelected
        overlay: strip.overlay
        Layout.fillWidth: true
        onActivated: value => strip.model.act("strip/screen/" + value)
    }
    RowLayout {
        visible: strip.section.hasZoom
        spacing: 10
        VelLabel {
            text: strip.section.zoomTitle
            symbol: strip.section.zoomSymbol
            Layout.fillWidth: true
        }
        VelButton {
            text: strip.section.zoomReset
            onClicked: strip.model.act("strip/resetZoom")
        }
    }
}
