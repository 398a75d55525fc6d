import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// One device asking to draw: who and over what, the code to compare, the
// not-encrypted warning or "Always allow this device", and the two answers.
Rectangle {
    id: card

    required property QtObject windowModel
    required property string id
    required property string title
    required property string channel
    required property string code
    required property string codeAccessibleLabel
    required property bool notEncrypted
    required property bool alwaysAllow
    required property bool showsAlwaysAllow
    required property bool showsBrowserNote
    required property bool showsNotificationNote
    readonly property var texts: windowModel.requestTexts
    // Just moved under the pointer: the answers take no press yet.
    property bool settling: false
    // For the strip, which sends the keyboard here from the device's name.
    readonly property alias allowButton: allowButton

    implicitHeight: cardColumn.implicitHeight + 40
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.accent
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    component Note: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 11
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        id: cardColumn
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        // A name the device chose: plain text, one line, and nothing of it
        // (marks stacked past its line among it) outside its place, where it
        // could cover the count, the logo or another request's name and code.
        B.Label {
            objectName: "requestTitle"
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            clip: true
            color: Theme.ink
            font.family: Theme.roundedFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // Says what the device called itself: held to its line too.
        B.Label {
            text: card.channel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            clip: true
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        B.Label {
            visible: card.code !== ""
            text: card.texts.codeLead
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // Selectable, so the presenter can copy it; spelled out for screen
        // readers one character at a time.
        TextEdit {
            visible: card.code !== ""
            text: card.code
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            persistentSelection: false
            color: Theme.ink
            selectionColor: Theme.blue
            selectedTextColor: Theme.colour("white")
            font.family: "monospace"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: card.codeAccessibleLabel
        }
        VelLabel {
            visible: card.notEncrypted
            text: card.texts.plainWarning
            symbol: "exclamationmark.triangle.fill"
            color: Theme.coralInk
            wrapMode: Text.Wrap
            font: Qt.font({ family: Theme.fontFamily, pixelSize: 12, weight: Font.Medium })
            Layout.fillWidth: true
        }
        B.CheckBox {
            id: always
            visible: card.showsAlwaysAllow
            text: card.texts.alwaysAllow
            checked: card.alwaysAllow
            font.family: Theme.fontFamily
            font.pixelSize: 13
            palette.windowText: Theme.ink
            palette.text: Theme.ink
            palette.base: Theme.surface
            padding: 2
            // The hub keeps the choice; every change, by click, key or
            // assistive tool, goes through it.
            onCheckedChanged: if (checked !== card.alwaysAllow) card.windowModel.act("request/always/" + card.id)
            Keys.onReturnPressed: toggle()
            Keys.onEnterPressed: toggle()
            Accessible.role: Accessible.CheckBox
            Accessible.name: text
            Accessible.checkable: true
            Accessible.checked: checked
            FocusRing {
                target: always
                shown: always.visualFocus
                targetRadius: 4
            }
        }
        RowLayout {
            spacing: 12
            VelButton {
                id: allowButton
                text: card.texts.allow
                primary: true
                onClicked: card.windowModel.act("request/allow/" + card.id)
            }
            VelButton {
                text: card.texts.deny
                onClicked: card.windowModel.act("request/deny/" + card.id)
            }
        }
        Note {
            visible: card.showsBrowserNote
            text: card.texts.browserNote
        }
        Note {
            visible: card.showsNotificationNote
            text: card.texts.notificationNote
        }
    }

    // Over the card while it settles: swallows the pointer's presses and
    // releases, so neither answer nor the always-allow choice takes a click
    // meant for the card that was here a moment ago.
    MouseArea {
        anchors.fill: parent
        z: 1
        visible: card.settling
        acceptedButtons: Qt.AllButtons
        Accessible.ignored: true
    }
}
