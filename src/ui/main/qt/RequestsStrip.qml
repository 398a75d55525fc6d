import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The devices waiting to draw, between the header and the column: one card
// at its own height, two or more in a fixed height that scrolls.
Rectangle {
    id: strip

    required property QtObject model
    readonly property bool scrolls: model.requestsScroll
    // The scrolling area, for the window to bring a focused card into view.
    readonly property Flickable flickable: scroller.contentItem

    implicitHeight: scrolls ? model.requestTexts.scrollHeight : cards.implicitHeight + 32
    color: Theme.paper
    Accessible.role: Accessible.Grouping
    Accessible.name: "Requests"

    B.ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: 1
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
                model: strip.model.requests
                RequestCard {
                    windowModel: strip.model
                    width: cards.width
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
