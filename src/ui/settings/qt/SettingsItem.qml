import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// One entry of a settings card, drawn by its kind. The model gives its texts,
// states and the keys its controls hand to act().
Loader {
    id: entry

    property var spec: ({})
    property QtObject settings
    // The other entries of the same card, for columns that line up across rows.
    property var siblings: []
    // The window's layer for the choice pickers' lists.
    property ChoiceOverlay overlay

    sourceComponent: {
        switch (spec.kind) {
        case "caption":
            return captionView;
        case "errorLine":
            return errorView;
        case "toggle":
            return toggleView;
        case "buttons":
            return buttonsView;
        case "menu":
            return menuView;
        case "shortcut":
            return shortcutView;
        case "stepper":
            return stepperView;
        case "fadeGroup":
            return fadeView;
        case "profile":
            return profileView;
        case "tool":
            return toolView;
        case "rule":
            return ruleView;
        case "action":
            return actionView;
        case "device":
            return deviceView;
        case "picker":
            return pickerView;
        case "library":
            return libraryView;
        case "fact":
            return factView;
        case "permission":
            return permissionView;
        case "warning":
            return warningView;
        case "outcome":
            return outcomeView;
        case "field":
            return fieldView;
        }
        return captionView;
    }

    function act(key) {
        if (key !== "")
            settings.act(key);
    }

    component Caption: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Line: Text {
        textFormat: Text.PlainText
        color: Theme.ink
        font.family: Theme.fontFamily
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component SpecButton: VelButton {
        property var button: ({})
        text: button.title ?? ""
        symbol: button.symbol ?? ""
        primary: button.primary ?? false
        enabled: button.enabled ?? true
        implicitHeight: 32
        Accessible.name: button.accessibleLabel ?? text
        onClicked: entry.act(button.key ?? "")
    }
    // A positioner, not a layout: Qt 6.4's layouts crash on a repeater that
    // rebuilds during their first pass.
    component ButtonRow: Row {
        id: buttonRow
        property var buttons: []
        spacing: 8
        Repeater {
            model: buttonRow.buttons.length
            SpecButton {
                required property int index
                button: buttonRow.buttons[index] ?? ({})
            }
        }
    }
    // A switch that shows only what the model holds: a flip asks, and then
    // the switch follows the model's answer, which may be the old position.
    component ModelSwitch: VelSwitch {
        id: modelSwitch
        property string turnOn: ""
        property string turnOff: ""
        onSwitched: (now) => {
            entry.act(now ? turnOn : turnOff);
            modelSwitch.checked = Qt.binding(() => modelSwitch.on);
        }
    }
    // A check box over a value the model keeps, the same way.
    component Check: B.CheckBox {
        id: check
        property bool on: false
        property string turnOn: ""
        property string turnOff: ""
        checked: on
        onCheckedChanged: if (checked !== on) {
            entry.act(checked ? turnOn : turnOff);
            check.checked = Qt.binding(() => check.on);
        }
        font.family: Theme.fontFamily
        font.pixelSize: 13
        palette.highlight: Theme.blueInk
        Accessible.role: Accessible.CheckBox
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: checked
        FocusRing {
            faceRadius: 6
        }
    }
    // The value with its buttons right beside it; the row's spare width stays
    // after them.
    component Stepper: RowLayout {
        property var item: ({})
        spacing: 6
        Line {
            text: item.detail ?? ""
        }
        SpecButton {
            button: ({"title": "\u2212", "key": item.stepDown ?? "", "enabled": (item.stepDown ?? "") !== "",
                      "accessibleLabel": "Less: " + (item.detail ?? "")})
        }
        SpecButton {
            button: ({"title": "+", "key": item.stepUp ?? "", "enabled": (item.stepUp ?? "") !== "",
                      "accessibleLabel": "More: " + (item.detail ?? "")})
        }
        Item {
            Layout.fillWidth: true
        }
    }

    Component {
        id: captionView
        Caption {
            text: entry.spec.text
        }
    }
    Component {
        id: errorView
        Caption {
            text: entry.spec.text
            color: Theme.colour(entry.spec.colour)
        }
    }
    Component {
        id: toggleView
        ModelSwitch {
            text: entry.spec.text
            on: entry.spec.on
            enabled: entry.spec.enabled
            turnOn: entry.spec.turnOn
            turnOff: entry.spec.turnOff
        }
    }
    Component {
        id: buttonsView
        ButtonRow {
            buttons: entry.spec.buttons
        }
    }
    Component {
        id: menuView
        RowLayout {
            Line {
                text: entry.spec.text
            }
            Item {
                Layout.fillWidth: true
            }
            VelButton {
                id: menuButton
                text: entry.spec.detail
                symbol: "chevron.down"
                implicitHeight: 32
                Accessible.name: entry.spec.text + ": " + text
                onClicked: menu.popup(menuButton, 0, menuButton.height)
                B.Menu {
                    id: menu
                    Repeater {
                        model: entry.spec.options
                        B.MenuItem {
                            required property var modelData
                            text: modelData.separator ? "" : modelData.title
                            enabled: !modelData.separator
                            height: modelData.separator ? 9 : implicitHeight
                            onTriggered: entry.act(modelData.key)
                            Accessible.role: modelData.separator ? Accessible.Separator : Accessible.MenuItem
                            Accessible.onPressAction: triggered()
                        }
                    }
                }
            }
        }
    }
    Component {
        id: shortcutView
        RowLayout {
            opacity: 1
            Text {
                text: entry.spec.detail
                textFormat: Text.PlainText
                Layout.preferredWidth: 140
                color: Theme.colour(entry.spec.colour)
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: entry.spec.accessibleLabel
                B.ToolTip.visible: cap.hovered
                B.ToolTip.text: entry.spec.tooltip
                HoverHandler {
                    id: cap
                }
            }
            Text {
                text: entry.spec.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                color: Theme.colour(entry.spec.colour)
                font.family: Theme.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
    Component {
        id: stepperView
        Stepper {
            item: entry.spec
        }
    }
    Component {
        id: fadeView
        RowLayout {
            spacing: 12
            Layout.leftMargin: 4
            Check {
                id: groupCheck
                // One column for every tool's box, as wide as the longest
                // title needs, so no title is cut and the steppers line up.
                readonly property real widest: titles.font.pixelSize > 0 ? entry.siblings.reduce(
                    (w, i) => i.kind === "fadeGroup" ? Math.max(w, titles.advanceWidth(i.text)) : w, 0) : 0
                text: entry.spec.text
                on: entry.spec.on
                turnOn: entry.spec.turnOn
                turnOff: entry.spec.turnOff
                Layout.preferredWidth: Math.ceil(Math.max(110, implicitWidth - titles.advanceWidth(text) + widest))
                Layout.minimumWidth: Layout.preferredWidth
                FontMetrics {
                    id: titles
                    font: groupCheck.font
                }
            }
            Stepper {
                visible: entry.spec.on
                item: entry.spec
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
    Component {
        id: profileView
        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 9
                color: entry.spec.on ? Theme.accent : Theme.paper
                Accessible.ignored: true
                Symbol {
                    anchors.centerIn: parent
                    name: entry.spec.symbol
                    size: 15
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Line {
                    text: entry.spec.text
                    font.weight: Font.DemiBold
                }
                Caption {
                    text: entry.spec.detail
                    Layout.fillWidth: true
                }
            }
            Item {
                implicitWidth: 8
            }
            VelLabel {
                visible: entry.spec.on
                text: "In use"
                symbol: "checkmark"
                color: Theme.blueInk
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            ButtonRow {
                visible: !entry.spec.on
                buttons: entry.spec.buttons
            }
        }
    }
    Component {
        id: toolView
        RowLayout {
            spacing: 10
            Symbol {
                name: entry.spec.symbol
                Layout.preferredWidth: 22
                color: Theme.colour(entry.spec.colour)
            }
            Line {
                text: entry.spec.text
                color: Theme.colour(entry.spec.colour)
                Layout.fillWidth: true
            }
            ButtonRow {
                buttons: entry.spec.buttons
            }
            // The row's own line names the tool; the switch carries the name
            // for assistive tools only (the Basic switch draws any text).
            ModelSwitch {
                Accessible.name: entry.spec.accessibleLabel
                spacing: 0
                on: entry.spec.on
                enabled: entry.spec.enabled
                turnOn: entry.spec.turnOn
                turnOff: entry.spec.turnOff
            }
        }
    }
    Component {
        id: fieldView
        ColumnLayout {
            spacing: 6
            Line {
                text: entry.spec.text
            }
            RowLayout {
                spacing: 8
                B.TextField {
                    id: originField
                    text: entry.spec.detail
                    placeholderText: entry.spec.note
                    Layout.fillWidth: true
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    onTextEdited: entry.settings.setOriginText(text)
                    onAccepted: entry.act(entry.spec.buttons[0].key)
                    Accessible.role: Accessible.EditableText
                    Accessible.name: entry.spec.accessibleLabel
                }
                ButtonRow {
                    buttons: entry.spec.buttons
                }
            }
        }
    }
    Component {
        id: ruleView
        Rectangle {
            implicitHeight: 1
            color: Theme.rule
        }
    }
    Component {
        id: actionView
        RowLayout {
            Text {
                text: entry.spec.text
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                Layout.fillWidth: true
                color: Theme.ink
                font.family: entry.spec.mono ? "DejaVu Sans Mono" : Theme.fontFamily
                font.pixelSize: entry.spec.mono ? 12 : 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ButtonRow {
                buttons: entry.spec.buttons
            }
        }
    }
    Component {
        id: deviceView
        RowLayout {
            spacing: 12
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                // A name and a description the device chose: each kept to
                // its own lines, marks and all.
                Line {
                    text: entry.spec.text
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    clip: true
                    Layout.fillWidth: true
                }
                Caption {
                    text: entry.spec.detail
                    font.pixelSize: 11
                    clip: true
                    Layout.fillWidth: true
                }
            }
            ButtonRow {
                buttons: entry.spec.buttons
            }
        }
    }
    Component {
        id: pickerView
        ChoicePicker {
            title: entry.spec.text
            overlay: entry.overlay
            options: (entry.spec.options ?? []).map(o => ({"value": o.key, "title": o.title}))
            selection: ((entry.spec.options ?? []).find(o => o.chosen) ?? {}).key
            onActivated: value => entry.act(value)
        }
    }
    Component {
        id: libraryView
        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 56
                implicitHeight: 40
                radius: 6
                color: Theme.paper
                Accessible.ignored: true
                Image {
                    visible: entry.spec.thumbnail !== ""
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    source: entry.spec.thumbnail !== "" ? "image://thumbnail/" + encodeURIComponent(entry.spec.thumbnail) : ""
                    cache: false
                }
                Symbol {
                    visible: entry.spec.thumbnail === ""
                    anchors.centerIn: parent
                    name: entry.spec.symbol
                    color: Theme.muted
                }
            }
            Line {
                text: entry.spec.text
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            ButtonRow {
                buttons: entry.spec.buttons
            }
        }
    }
    Component {
        id: factView
        RowLayout {
            spacing: 10
            Caption {
                text: entry.spec.text
                Layout.preferredWidth: 80
                Layout.alignment: Qt.AlignTop
            }
            TextEdit {
                text: entry.spec.detail
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
                color: Theme.ink
                font.family: entry.spec.mono ? "DejaVu Sans Mono" : Theme.fontFamily
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: entry.spec.text + ": " + text
            }
        }
    }
    Component {
        id: permissionView
        ColumnLayout {
            spacing: 8
            RowLayout {
                spacing: 10
                Accessible.role: Accessible.Grouping
                Accessible.name: entry.spec.text + ": " + entry.spec.detail
                Symbol {
                    name: entry.spec.symbol
                    size: 18
                    color: Theme.colour(entry.spec.colour)
                }
                Line {
                    text: entry.spec.text
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                }
                Rectangle {
                    implicitWidth: pill.implicitWidth + 20
                    implicitHeight: pill.implicitHeight + 8
                    radius: height / 2
                    color: Theme.colour(entry.spec.on ? "mint" : "amber")
                    // The capsule's fill carries the state; the word must be
                    // read on it, and only ink is dark enough on both.
                    Text {
                        id: pill
                        anchors.centerIn: parent
                        text: entry.spec.detail
                        color: Theme.ink
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            Caption {
                text: entry.spec.note
                Layout.fillWidth: true
            }
            ButtonRow {
                buttons: entry.spec.buttons
            }
        }
    }
    Component {
        id: warningView
        Rectangle {
            implicitHeight: warningColumn.implicitHeight + 24
            radius: 12
            color: Theme.colour("amber")
            Accessible.role: Accessible.Grouping
            Accessible.name: entry.spec.text
            ColumnLayout {
                id: warningColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                // Ink, not the amber ink or the muted grey: only ink reads on amber.
                VelLabel {
                    text: entry.spec.text
                    symbol: entry.spec.symbol
                    color: Theme.ink
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Column {
                    id: warningRows
                    spacing: warningColumn.spacing
                    visible: rowRepeater.count > 0
                    Layout.fillWidth: true
                    Repeater {
                        id: rowRepeater
                        model: entry.spec.rows
                        RowLayout {
                            required property var modelData
                            spacing: 8
                            width: warningRows.width
                            TextEdit {
                                text: parent.modelData.text
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WrapAnywhere
                                Layout.fillWidth: true
                                color: Theme.ink
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: 12
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            ButtonRow {
                                buttons: parent.modelData.buttons
                            }
                        }
                    }
                }
                Column {
                    id: warningLines
                    spacing: warningColumn.spacing
                    visible: lineRepeater.count > 0
                    Layout.fillWidth: true
                    Repeater {
                        id: lineRepeater
                        model: entry.spec.lines
                        Caption {
                            required property var modelData
                            text: modelData
                            color: Theme.ink
                            width: warningLines.width
                        }
                    }
                }
            }
        }
    }
    Component {
        id: outcomeView
        Text {
            id: outcome
            // What a button brought about shows where the presenter looks:
            // scrolled into view under the button, however far down the tab
            // it is, once the tab has made room for it.
            readonly property Item flick: {
                let p = outcome.parent;
                while (p && p.contentY === undefined)
                    p = p.parent;
                return p;
            }
            function reveal() {
                if (!flick || outcome.height <= 0)
                    return;
                const r = outcome.mapToItem(flick.contentItem, 0, 0, outcome.width, outcome.height);
                const margin = 16;
                if (r.y + r.height + margin > flick.contentY + flick.height)
                    flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, r.y + r.height + margin - flick.height));
            }
            Connections {
                target: outcome.flick
                function onContentHeightChanged() {
                    Qt.callLater(outcome.reveal);
                }
                function onHeightChanged() {
                    Qt.callLater(outcome.reveal);
                }
            }
            text: entry.spec.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Component.onCompleted: Qt.callLater(reveal)
            onTextChanged: Qt.callLater(reveal)
            onHeightChanged: Qt.callLater(reveal)
        }
    }
}
