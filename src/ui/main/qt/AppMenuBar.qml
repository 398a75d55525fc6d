import QtQuick
import QtQuick.Controls.Basic as B
import QtQuick.Layouts
import Vellora.Kit

// The window's menu bar. Its menus and items come from the model once (they
// never change); their enabled and check states follow the hub; choosing an
// item hands its key to model.act(). The keys themselves are the window's
// shortcuts, so the items only print them.
Rectangle {
    id: bar

    required property QtObject model
    // The menus, in the order of their titles.
    property var menus: []
    // The menu that is open, or null.
    property var openedMenu: null

    // Opens the menu at `index` as a click on its title would.
    function openMenu(index) {
        const menu = menus[index];
        if (!menu)
            return;
        if (openedMenu && openedMenu !== menu)
            openedMenu.close();
        menu.popup(titles.itemAt(index), 0, titles.itemAt(index).height);
    }
    function toggleMenu(index) {
        if (openedMenu === menus[index])
            openedMenu.close();
        else
            openMenu(index);
    }

    implicitHeight: 30
    color: Theme.surface
    // Titles as plain items: Qt gives its own menu bar's titles the menu
    // bar's role, where a screen reader expects menu items that open menus.
    Accessible.role: Accessible.MenuBar

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.rule
    }

    // F10 opens the first menu, as on the desktop's other menu bars.
    Shortcut {
        sequence: "F10"
        onActivated: bar.toggleMenu(0)
    }

    Row {
        height: parent.height
        Repeater {
            id: titles
            model: bar.model.menus
            Rectangle {
                id: title
                required property var modelData
                required property int index
                readonly property bool open: bar.openedMenu !== null && bar.openedMenu === bar.menus[index]
                width: label.implicitWidth + 24
                height: bar.height - 1
                color: open || hover.containsMouse ? Theme.paper : "transparent"
                Accessible.role: Accessible.MenuItem
                Accessible.name: modelData.title
                Accessible.onPressAction: bar.toggleMenu(index)
                // Alt and the underlined letter open the menu.
                Shortcut {
                    sequence: "Alt+" + title.modelData.title.charAt(title.modelData.mnemonic)
                    onActivated: bar.openMenu(title.index)
                }
                Text {
                    id: label
                    anchors.centerIn: parent
                    textFormat: Text.StyledText
                    text: {
                        const t = title.modelData.title;
                        const i = title.modelData.mnemonic;
                        return t.substring(0, i) + "<u>" + t.charAt(i) + "</u>" + t.substring(i + 1);
                    }
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: Theme.ink
                    Accessible.ignored: true
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: bar.toggleMenu(title.index)
                    // Moving along the titles while a menu is open opens
                    // the one under the pointer.
                    onContainsMouseChanged: if (containsMouse && bar.openedMenu && !title.open) bar.openMenu(title.index)
                }
            }
        }
    }

    Component {
        id: menuComponent
        B.Menu {
            id: menu
            // As wide as its widest item, so titles and keys never overlap.
            width: {
                let widest = 200;
                for (let i = 0; i < count; ++i) {
                    const entry = itemAt(i);
                    if (entry)
                        widest = Math.max(widest, entry.implicitWidth);
                }
                return widest + leftPadding + rightPadding;
            }
            font.family: Theme.fontFamily
            font.pixelSize: 13
            // A press on its own title closes it there, not before.
            closePolicy: B.Popup.CloseOnEscape | B.Popup.CloseOnPressOutsideParent
            onOpened: bar.openedMenu = menu
            onClosed: if (bar.openedMenu === menu) bar.openedMenu = null
        }
    }
    Component {
        id: separatorComponent
        B.MenuSeparator {
            Accessible.role: Accessible.Separator
        }
    }
    Component {
        id: itemComponent
        B.MenuItem {
            id: entry

            property string key
            property string shortcut
            // Every item has its state; none only before the key is set.
            readonly property var itemState: bar.model.menuStates[key] ?? ({ enabled: false, checkable: false, checked: false })
            readonly property bool ticked: itemState.checked

            enabled: itemState.enabled
            // A click ticks the item itself for a moment; the hub's state
            // replaces that at the next rebuild, through this binding.
            checkable: itemState.checkable
            checked: ticked
            indicator: Item {}
            font.family: Theme.fontFamily
            font.pixelSize: 13
            onTriggered: bar.model.act(key)

            Accessible.role: Accessible.MenuItem
            Accessible.name: text
            Accessible.description: shortcut
            Accessible.checkable: itemState.checkable
            Accessible.checked: ticked
            // An assistive press chooses the item as a click does (and
            // closes the menu).
            Accessible.onPressAction: if (enabled) entry.triggered()

            contentItem: RowLayout {
                spacing: 8
                opacity: entry.enabled ? 1 : 0.45
                Symbol {
                    name: "checkmark"
                    size: 13
                    opacity: entry.ticked ? 1 : 0
                    Layout.preferredWidth: 16
                }
                B.Label {
                    text: entry.text
                    font: entry.font
                    color: Theme.ink
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
                B.Label {
                    visible: entry.shortcut !== ""
                    text: entry.shortcut
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.muted
                    Layout.leftMargin: 24
                    Accessible.ignored: true
                }
            }
        }
    }

    Component.onCompleted: {
        const made = [];
        for (const m of bar.model.menus) {
            const menu = menuComponent.createObject(bar, { title: m.title });
            for (const i of m.items) {
                if (i.separator)
                    menu.addItem(separatorComponent.createObject(bar));
                else
                    menu.addItem(itemComponent.createObject(bar, { text: i.title, key: i.key, shortcut: i.shortcut }));
            }
            made.push(menu);
        }
        menus = made;
    }
}
