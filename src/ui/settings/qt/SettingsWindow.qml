import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import QtQuick.Window
import Vellora.Kit

// The settings window: the tab chooser, a rule, and the shown tab's cards in a
// scrolling column; a tab's dialog over everything. What each card holds comes
// from the model; this file only lays it out.
Window {
    id: root

    required property QtObject model

    width: 640
    height: 560
    minimumWidth: 640
    maximumWidth: 640
    minimumHeight: 560
    maximumHeight: 560
    title: "Vellora Settings"
    color: Theme.paper

    // A control the keyboard reaches outside the visible part of the tab
    // (Tab past the last card in view, Shift+Tab back above it) scrolls
    // into view, focus ring and all: a focus nobody can see is no focus.
    function reveal(item) {
        const flick = scroller.contentItem;
        let p = item;
        while (p && p !== flick.contentItem)
            p = p.parent;
        if (!p)
            return;
        const r = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height);
        const margin = 12;
        const bottom = Math.max(0, flick.contentHeight - flick.height);
        if (r.y - margin < flick.contentY)
            flick.contentY = Math.max(0, r.y - margin);
        else if (r.y + r.height + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom, r.y + r.height + margin - flick.height);
    }
    onActiveFocusItemChanged: {
        if (activeFocusItem)
            reveal(activeFocusItem);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The tab chooser: natural width, centred; its title names it for
        // assistive tools only.
        Item {
            Layout.fillWidth: true
            implicitHeight: chooser.implicitHeight + 28
            Rectangle {
                id: chooser
                anchors.centerIn: parent
                implicitWidth: segRow.implicitWidth + 6
                implicitHeight: 34
                radius: 10
                color: Theme.colour("paper-2")
                border.width: 1
                border.color: Theme.rule
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Settings"
                Row {
                    id: segRow
                    anchors.fill: parent
                    anchors.margins: 3
                    spacing: 2
                    Repeater {
                        model: root.model.segments.length
                        B.TabButton {
                            id: segButton
                            required property int index
                            readonly property var spec: root.model.segments[index] ?? ({})
                            text: spec.title ?? ""
                            checkable: true
                            checked: spec.selected ?? false
                            height: segRow.height
                            implicitWidth: segText.implicitWidth + 28
                            onClicked: root.model.act(spec.key)
                            Accessible.name: text
                            Accessible.selectable: true
                            Accessible.selected: spec.selected ?? false
                            Accessible.onPressAction: root.model.act(spec.key)
                            background: Rectangle {
                                radius: 8
                                color: segButton.spec.selected ? Theme.surface : "transparent"
                                border.width: segButton.spec.selected ? 1 : 0
                                border.color: Theme.rule
                                FocusRing {
                                    control: segButton
                                    faceRadius: 8
                                    anchors.margins: -1
                                }
                            }
                            contentItem: Text {
                                id: segText
                                text: segButton.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                color: Theme.ink
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: segButton.spec.selected ? Font.DemiBold : Font.Normal
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.rule
        }
        B.ScrollView {
            id: scroller
            // Another tab, or the window opened afresh, starts at its top.
            Connections {
                target: root.model
                function onPageChanged() {
                    scroller.contentItem.contentY = 0;
                }
                function onContentReset() {
                    scroller.contentItem.contentY = 0;
                }
            }
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            B.ScrollBar.vertical.policy: B.ScrollBar.AlwaysOn
            ColumnLayout {
                width: scroller.availableWidth
                spacing: 16
                Item {
                    implicitHeight: 8
                }
                // By count, here and in the cards: a rebuild keeps the
                // controls that are still there, and with them keyboard focus
                // and what assistive tools hold. Repeated rows sit in
                // positioners, never straight in a layout: Qt 6.4's layouts
                // read a freed delegate when a repeater rebuilds during the
                // window's first layout pass, and the program crashes.
                Column {
                    id: cards
                    spacing: 16
                    Layout.fillWidth: true
                    Repeater {
                        model: root.model.cards.length
                        Rectangle {
                            id: card
                            required property int index
                            readonly property var spec: root.model.cards[index] ?? ({})
                            x: 24
                            width: cards.width - 48
                            implicitHeight: cardColumn.implicitHeight + 36
                            radius: 14
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.control
                            Accessible.role: Accessible.Grouping
                            Accessible.name: spec.title ?? ""
                            ColumnLayout {
                                id: cardColumn
                                anchors.fill: parent
                                anchors.margins: 18
                                spacing: root.model.page === "permissions" ? 14 : 12
                                Text {
                                    text: card.spec.title ?? ""
                                    textFormat: Text.PlainText
                                    color: Theme.ink
                                    font.family: Theme.roundedFamily
                                    font.pixelSize: 15
                                    font.weight: Font.Bold
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Column {
                                    id: items
                                    spacing: cardColumn.spacing
                                    Layout.fillWidth: true
                                    Repeater {
                                        model: (card.spec.items ?? []).length
                                        SettingsItem {
                                            required property int index
                                            width: items.width
                                            spec: card.spec.items[index] ?? ({})
                                            siblings: card.spec.items ?? []
                                            settings: root.model
                                            overlay: choices
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Item {
                    implicitHeight: 8
                }
            }
        }
    }

    // The open picker's list, over everything; the model keeps whether one
    // is open.
    ChoiceOverlay {
        id: choices
        onOpenPickerChanged: root.model.setPickerOpen(openPicker !== "")
    }

    // A tab's dialog: the reset confirmation, the rename field or the delete
    // confirmation. Closing it any way cancels it.
    B.Popup {
        id: dialog
        readonly property var spec: root.model.dialog
        visible: spec.shown
        modal: true
        // Escape reaches a popup only while it has the keyboard.
        focus: true
        anchors.centerIn: parent
        width: 380
        padding: 20
        closePolicy: B.Popup.CloseOnEscape
        onClosed: if (root.model.dialog.shown) root.model.act("dialog/" + (dialog.spec.buttons.length - 1))
        background: Rectangle {
            radius: 14
            color: Theme.surface
            border.width: 1
            border.color: Theme.control
        }
        contentItem: ColumnLayout {
            spacing: 12
            Accessible.role: Accessible.Dialog
            Accessible.name: dialog.spec.title ?? ""
            Text {
                text: dialog.spec.title ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                visible: text !== ""
                text: dialog.spec.message ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            B.TextField {
                id: field
                visible: (dialog.spec.fieldPlaceholder ?? "") !== ""
                Layout.fillWidth: true
                placeholderText: dialog.spec.fieldPlaceholder ?? ""
                font.family: Theme.fontFamily
                font.pixelSize: 13
                onTextEdited: root.model.setNewName(text)
                Accessible.role: Accessible.EditableText
                Accessible.name: placeholderText
                Connections {
                    target: dialog
                    function onOpened() {
                        field.text = dialog.spec.fieldText ?? "";
                        if (field.visible)
                            field.forceActiveFocus();
                    }
                }
            }
            Row {
                spacing: 8
                Layout.alignment: Qt.AlignRight
                Repeater {
                    model: dialog.spec.buttons ?? []
                    VelButton {
                        required property var modelData
                        text: modelData.title
                        // The confirmations' Reset and Delete destroy.
                        destructive: modelData.primary
                        onClicked: root.model.act(modelData.key)
                    }
                }
            }
        }
    }
}
