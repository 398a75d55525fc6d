import QtQuick
import QtQuick.Controls.Basic as B
import Vellora.Kit

// The layer, over a window's whole content, in which an open picker's list is
// drawn, so no card or scroll view clips it. While a list is open a backdrop
// covers the window: a click anywhere else only closes the list.
Item {
    id: overlay

    // The window's open-picker value: the open picker's title, or "".
    property string openPicker: ""
    property var pickers: []

    function register(p) {
        pickers = pickers.concat([p]);
    }
    function unregister(p) {
        pickers = pickers.filter(q => q !== p);
    }

    // Pickers sharing a title open together; the first registered is shown.
    readonly property var shown: {
        const open = openPicker;
        return pickers.find(p => p.title === open && p.visible) || null;
    }
    readonly property rect anchorRect: {
        if (!shown)
            return Qt.rect(0, 0, 0, 0);
        // Read so that the rectangle follows the window's size.
        const w = overlay.width + overlay.height;
        const b = shown.button;
        return b.mapToItem(overlay, 0, 0, b.width, b.height);
    }
    readonly property int count: shown ? shown.options.length : 0
    readonly property var place: Kit.placeMenu(anchorRect.x, anchorRect.y, anchorRect.width, anchorRect.height,
                                               overlay.height, count)

    anchors.fill: parent
    z: 1000
    visible: shown !== null

    onShownChanged: {
        if (!shown)
            return;
        list.hovered = -1;
        // After the list has taken the new rows, which resets its current row.
        Qt.callLater(() => {
            if (!shown)
                return;
            list.currentIndex = Kit.focusOnOpen(shown.selectedIndex, shown.options.length);
            list.forceActiveFocus();
        });
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: overlay.openPicker = ""
        onWheel: wheel => wheel.accepted = true
    }

    SoftShadow {
        x: menu.x
        y: menu.y
        width: menu.width
        height: menu.height
        radius: 12
        color: Theme.ink
        strength: 0.12
        blur: 12
        offsetY: 5
    }
    Rectangle {
        id: menu
        x: overlay.place.x
        y: overlay.place.y
        width: overlay.place.width
        height: overlay.place.height
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.rule

        ListView {
            id: list

            property int hovered: -1

            anchors.fill: parent
            anchors.margins: 6
            clip: true
            spacing: 2
            model: overlay.count
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: false
            B.ScrollBar.vertical: B.ScrollBar {
                policy: list.contentHeight > list.height + 0.5 ? B.ScrollBar.AlwaysOn : B.ScrollBar.AlwaysOff
            }

            Accessible.role: Accessible.List
            Accessible.name: overlay.shown ? overlay.shown.title : ""

            function onKey(key, event) {
                const r = Kit.menuKey(key, currentIndex, overlay.count);
                event.accepted = r.handled;
                if (r.close)
                    overlay.openPicker = "";
                else if (r.handled) {
                    currentIndex = r.focus;
                    positionViewAtIndex(currentIndex, ListView.Contain);
                }
            }
            Keys.onDownPressed: event => onKey(0, event)
            Keys.onUpPressed: event => onKey(1, event)
            Keys.onEscapePressed: event => onKey(2, event)
            Keys.onReturnPressed: if (currentIndex >= 0) overlay.shown.choose(currentIndex)
            Keys.onSpacePressed: if (currentIndex >= 0) overlay.shown.choose(currentIndex)

            delegate: B.AbstractButton {
                id: row

                required property int index
                readonly property bool selected: overlay.shown !== null && index === overlay.shown.selectedIndex

                width: ListView.view.width - (list.B.ScrollBar.vertical.visible ? 8 : 0)
                implicitHeight: Math.max(44, implicitContentHeight)
                leftPadding: 12
                rightPadding: 12
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                text: overlay.shown ? overlay.shown.optionTitles[index] : ""
                font.family: Theme.roundedFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                onHoveredChanged: list.hovered = hovered ? index : (list.hovered === index ? -1 : list.hovered)
                onClicked: overlay.shown.choose(index)

                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: overlay.shown.choose(index)

                contentItem: Row {
                    spacing: 12
                    B.Label {
                        width: row.availableWidth - 12 - check.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.text
                        font: row.font
                        // Ink is too light on the accent fill of a hovered row.
                        color: list.hovered === row.index ? Theme.accentInk : Theme.ink
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    Symbol {
                        id: check
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        size: 16
                        color: list.hovered === row.index ? Theme.accentInk : Theme.ink
                        opacity: row.selected ? 1 : 0
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: list.hovered === row.index ? Theme.accent : (row.selected ? Theme.paper : "transparent")
                    border.width: row.ListView.isCurrentItem && list.activeFocus ? 1 : 0
                    border.color: Theme.focus
                }
            }
        }
    }
}
