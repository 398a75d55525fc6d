import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The updater's card at the top of the column: an update ready to install,
// its download or installation under way, up to date, or a failure. Texts,
// fill and buttons come from the model's updateBanner section.
Rectangle {
    id: banner

    required property QtObject model
    readonly property var section: model.updateBanner

    implicitHeight: content.implicitHeight + 36
    radius: 16
    color: Qt.rgba(Theme.colour(section.fill).r, Theme.colour(section.fill).g, Theme.colour(section.fill).b,
                   section.fillOpacity)
    border.width: 1
    border.color: Theme.control
    Accessible.role: Accessible.Grouping
    Accessible.name: section.title

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 18
        spacing: 10

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            B.BusyIndicator {
                visible: banner.section.spinner
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                Accessible.ignored: true
            }
            B.Label {
                text: banner.section.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.ink
                font.family: banner.section.card === "update" ? Theme.roundedFamily : Theme.fontFamily
                font.pixelSize: banner.section.card === "update" ? 16 : banner.section.card === "failure" ? 13 : 14
                font.weight: banner.section.card === "update" ? Font.Bold
                                                              : banner.section.card === "failure" ? Font.Medium
                                                                                                  : Font.Normal
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // The up-to-date card's OK sits on its line.
            VelButton {
                visible: banner.section.card === "upToDate"
                text: visible ? banner.section.buttons[0].title : ""
                onClicked: banner.model.act(banner.section.buttons[0].key)
            }
        }
        B.Label {
            visible: text !== ""
            text: banner.section.notes
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 12
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        B.Label {
            visible: text !== ""
            text: banner.section.restartLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 12
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            id: bannerButtons
            visible: banner.section.card === "update" || banner.section.card === "failure"
            spacing: 12
            Repeater {
                model: bannerButtons.visible ? banner.section.buttons : []
                VelButton {
                    required property var modelData
                    text: modelData.title
                    primary: modelData.primary
                    onClicked: banner.model.act(modelData.key)
                }
            }
        }
    }
}
