import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// In place of Live view's status lines while the screen can't be captured:
// why, the way to the desktop's settings (or, where it has none, what to do
// instead), and the restart that picks up a change. Texts come from the
// model's presenting.help section.
Rectangle {
    id: panel

    required property QtObject model
    readonly property var help: model.presenting.help

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Theme.coral
    Accessible.role: Accessible.Grouping
    Accessible.name: help.message

    // In ink: coral ink and the muted grey are too faint on coral to read.
    component PanelText: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.ink
        font.family: Theme.fontFamily
        font.pixelSize: 12
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        PanelText {
            text: panel.help.message
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        VelButton {
            text: panel.help.openSettingsTitle
            primary: true
            onClicked: panel.model.act("live/openSettings")
        }
        PanelText {
            visible: text !== ""
            text: panel.help.settingsNote
        }
        PanelText {
            text: panel.help.hint
        }
        VelButton {
            text: panel.help.quitTitle
            onClicked: panel.model.act("live/quitAndReopen")
        }
    }
}
