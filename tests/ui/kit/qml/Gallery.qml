import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

B.ApplicationWindow {
    id: win

    property int presses: 0
    property bool drawingsShown: false
    property var screenID: 2
    readonly property var useCases: galleryUseCases
    readonly property var screens: [
        { value: 1, title: "Built-in Display" },
        { value: 2, title: "Projector" },
        { value: 3, title: "Studio Display" }
    ]

    function report(line) {
        status.text = line;
        galleryOutput.print(line);
    }

    width: 1240
    height: 720
    visible: true
    title: "Vellora kit"
    color: Theme.paper
    font.family: Theme.fontFamily
    font.pixelSize: 14

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

    ColumnLayout {
        Layout.preferredWidth: 720
        Layout.maximumWidth: 720
        Layout.fillHeight: true
        spacing: 16

        BrandLockup {
            logoWidth: 224
        }

        SectionCard {
            Layout.fillWidth: true
            title: "Buttons"
            subtitle: "Plain, primary and destructive"
            symbol: "square.grid.2x2"
            tileColour: Theme.accent

            Flow {
                Layout.fillWidth: true
                spacing: 10
                VelButton {
                    text: "Say Hello"
                    symbol: "wifi"
                    onClicked: {
                        win.presses += 1;
                        win.report("Presses: " + win.presses);
                    }
                }
                VelButton {
                    text: "Continue"
                    primary: true
                    onClicked: win.report("Primary pressed")
                }
                VelButton {
                    text: "Remove"
                    symbol: "trash"
                    destructive: true
                    onClicked: win.report("Remove pressed")
                }
                VelButton {
                    text: "Unavailable"
                    primary: true
                    enabled: false
                    onClicked: win.report("Unavailable pressed")
                }
            }
            VelSwitch {
                text: "Show drawings"
                on: win.drawingsShown
                onSwitched: on => {
                    win.drawingsShown = on;
                    win.report("Show drawings: " + (on ? "on" : "off"));
                }
            }
        }

        SectionCard {
            Layout.fillWidth: true
            title: "Choices"
            symbol: "desktopcomputer"
            tileColour: Theme.blue

            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ChoicePicker {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: "Screen"
                    options: win.screens
                    selection: win.screenID
                    overlay: overlay
                    onActivated: value => {
                        win.screenID = value;
                        win.report("Screen: " + win.screens.find(s => s.value === value).title);
                    }
                }
                ChoicePicker {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: "Image"
                    options: [{ value: "a", title: "Logo" }, { value: "b", title: "Dots" }]
                    selection: ""
                    overlay: overlay
                }
            }
        }

        SectionCard {
            Layout.fillWidth: true
            title: "Symbols"
            symbol: "star"
            tileColour: Theme.colour("mint")

            Grid {
                columns: 17
                spacing: 10
                Repeater {
                    model: symbolNames
                    Symbol {
                        required property string modelData
                        name: modelData
                        size: 22
                        width: 24
                        height: 24
                    }
                }
            }
        }

        B.Label {
            id: status
            text: "Ready"
            color: Theme.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            Layout.fillHeight: true
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 16
        ToolChoiceCard {
            Layout.fillWidth: true
            useCases: win.useCases
            onChooseUseCases: ids => win.report("Use cases: " + (ids.length ? ids.join(", ") : "every tool"))
        }
        Item {
            Layout.fillHeight: true
        }
    }
    }

    ChoiceOverlay {
        id: overlay
        openPicker: initialOpenPicker
    }
}
