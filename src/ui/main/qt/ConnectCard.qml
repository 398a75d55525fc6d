import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The Connect card of the main window: how devices come in. Layout and
// bindings only; every text and choice comes from the model's `connect` map
// and every control hands its key to model.act().
SectionCard {
    id: card

    required property QtObject model

    component Note: B.Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        Layout.fillWidth: true
        Accessible.name: text
    }

    title: card.model.connect.title
    subtitle: card.model.connect.subtitle
    symbol: card.model.connect.symbol
    tileColour: Theme.colour(card.model.connect.colour)
    Note {
        visible: text !== ""
        text: card.model.connect.intro
    }
    Note {
        visible: text !== ""
        text: card.model.connect.notice
        color: Theme.coralInk
    }
    RowLayout {
        visible: card.model.connect.hasLink
        spacing: 20
        Layout.fillWidth: true
        Rectangle {
            visible: card.model.connect.qrSource !== ""
            implicitWidth: 184
            implicitHeight: 184
            radius: 12
            color: "white"
            border.width: 1
            border.color: Theme.rule
            Accessible.role: Accessible.Graphic
            Accessible.name: card.model.connect.qrLabel
            Image {
                anchors.centerIn: parent
                width: 168
                height: 168
                source: card.model.connect.qrSource
                sourceSize: Qt.size(168, 168)
                fillMode: Image.PreserveAspectFit
                smooth: false
                cache: false
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            Note {
                text: card.model.connect.caption
                color: Theme.ink
                font.pixelSize: 14
            }
            RowLayout {
                spacing: 8
                VelButton {
                    text: card.model.connect.copyTitle
                    symbol: card.model.connect.copySymbol
                    onClicked: card.model.act("connect/copy")
                }
                VelButton {
                    text: card.model.connect.showLinkTitle
                    onClicked: card.model.act("connect/showLink")
                }
            }
            B.TextArea {
                visible: card.model.connect.linkText !== ""
                text: card.model.connect.linkText
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.ink
                Layout.fillWidth: true
                Accessible.name: text
            }
        }
    }
    ColumnLayout {
        visible: !card.model.connect.hasLink
        spacing: 10
        Note {
            text: card.model.connect.noLinkText
        }
        VelButton {
            text: card.model.connect.refreshTitle
            onClicked: card.model.act("connect/refresh")
        }
    }
    Note {
        visible: text !== ""
        text: card.model.connect.nameLine
    }
}
