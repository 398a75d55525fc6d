import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// A caption and a full-width button showing the current choice; its list is
// drawn by the window's ChoiceOverlay. The picker is known by its title: it
// is open while the overlay's open-picker value equals it.
ColumnLayout {
    id: picker

    required property string title
    // [{ value: …, title: "…" }, …] in display order.
    property var options: []
    property var selection
    required property ChoiceOverlay overlay
    // A row was chosen; the owner writes `value` into what `selection` shows.
    signal activated(var value)

    readonly property var optionTitles: options.map(o => o.title)
    readonly property int selectedIndex: Kit.selectedIndex(options.map(o => o.value), selection)
    readonly property bool open: overlay.openPicker === title
    readonly property alias button: button

    function choose(i) {
        picker.activated(options[i].value);
        overlay.openPicker = "";
    }

    spacing: 8
    Component.onCompleted: overlay.register(picker)
    Component.onDestruction: overlay.unregister(picker)

    B.Label {
        text: picker.title
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
    VelButton {
        id: button
        Layout.fillWidth: true
        text: picker.title
        Accessible.description: picker.selectedIndex < 0 ? "" : picker.optionTitles[picker.selectedIndex]
        onClicked: picker.overlay.openPicker = Kit.toggleOpenPicker(picker.overlay.openPicker, picker.title)
        content: RowLayout {
            spacing: 12
            B.Label {
                text: Kit.pickerText(picker.optionTitles, picker.selectedIndex)
                color: button.look.text
                font: button.font
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            Item {
                Layout.minimumWidth: 12
            }
            Symbol {
                name: "chevron.down"
                size: 15
                font.weight: Font.DemiBold
                color: button.look.text
                rotation: picker.open ? 180 : 0
            }
        }
    }
}
