import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The devices waiting to draw, between the header and the column: one card
// at its own height; two or more under a line that counts them and names
// each, above a fixed height that scrolls. A name brings its card into view
// and the keyboard to its Allow button.
Rectangle {
    id: strip

    required property QtObject model
    readonly property bool scrolls: model.requestsScroll
    // The scrolling area, for the window to bring a focused card into view.
    readonly property Flickable flickable: scroller.contentItem
    // True for a moment after the cards moved on their own (one answered or
    // added, the count line shown or gone): a press that follows at once
    // was aimed at the card that was there before, and the second click of
    // a double click on Allow would otherwise admit the next device unseen.
    // Only the pointer waits; keys and assistive tools act on the control
    // they name.
    property bool settling: false
    function moved() {
        settling = true;
        settle.restart();
    }
    Timer {
        id: settle
        interval: Math.max(600, Qt.styleHints.mouseDoubleClickInterval + 200)
        onTriggered: strip.settling = false
    }
    onScrollsChanged: moved()

    // Scrolls the card of the request at `index` to the top of the area and
    // gives its Allow button the keyboard.
    function showRequest(index) {
        const card = cardRepeater.itemAt(index);
        if (!card)
            return;
        const flick = scroller.contentItem;
        flick.contentY = Math.max(0, Math.min(card.y + cards.y - 12, flick.contentHeight - flick.height));
        card.allowButton.forceActiveFocus(Qt.TabFocusReason);
    }

    implicitHeight: scrolls ? overview.implicitHeight + model.requestTexts.scrollHeight : cards.implicitHeight + 32
    color: Theme.paper
    Accessible.role: Accessible.Grouping
    Accessible.name: scrolls ? "Requests: " + model.requestsCount : "Requests"

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 1
        spacing: 0

        ColumnLayout {
            id: overview
            visible: strip.scrolls
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 14

            Text {
                text: strip.model.requestsCount
                textFormat: Text.PlainText
                color: Theme.ink
                font.family: Theme.roundedFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                Repeater {
                    model: strip.model.requests
                    VelButton {
                        id: jump
                        required property int index
                        required property string jumpTitle
                        required property string jumpAccessibleLabel
                        text: jumpTitle
                        implicitHeight: 36
                        leftPadding: 12
                        rightPadding: 12
                        // A name the device chose, cut short by the model:
                        // plain text, kept to its chip with every mark.
                        content: B.Label {
                            objectName: "requestChipName"
                            text: jump.jumpTitle
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            clip: true
                            color: jump.look.text
                            font: jump.font
                            verticalAlignment: Text.AlignVCenter
                            Accessible.ignored: true
                        }
                        Accessible.name: jumpAccessibleLabel
                        onClicked: strip.showRequest(index)
                    }
                }
            }
            Item {
                implicitHeight: 2
            }
        }

        B.ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: cards.implicitHeight + 32
            clip: true
            B.ScrollBar.horizontal.policy: B.ScrollBar.AlwaysOff
            B.ScrollBar.vertical.policy: strip.scrolls ? B.ScrollBar.AlwaysOn : B.ScrollBar.AlwaysOff

            Column {
                id: cards
                x: 24
                y: 16
                width: scroller.availableWidth - 48
                spacing: 12
                Repeater {
                    id: cardRepeater
                    model: strip.model.requests
                    onCountChanged: strip.moved()
                    RequestCard {
                        windowModel: strip.model
                        width: cards.width
                        settling: strip.settling
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.rule
    }
}
