// What changes when the page runs in the presenter's own canvas window: the
// window injects `velNativeApp` and `velOwnerKey` before the page loads, and
// the page then speaks to the loopback API as the owner, with no name to ask
// for and the keyboard shortcuts a desktop window is expected to have.

const ownerKeyPattern = /^[0-9A-Fa-f]{64}$/;

// The owner session the window handed us, or null in any other browser. The
// key is only worth anything on the loopback server it was made for, so a
// page served from elsewhere never sends it.
export function nativeSession(win, location) {
    if (!win || win.velNativeApp !== true) return null;
    const key = win.velOwnerKey;
    if (typeof key !== "string" || !ownerKeyPattern.test(key)) return null;
    if (location.protocol !== "http:" || location.hostname !== "127.0.0.1") return null;
    return {ownerKey: key};
}

// Ctrl+Z (or Cmd+Z) undoes and Ctrl+Shift+Z or Ctrl+Y redoes, as in every
// drawing program; typing in a field keeps the field's own undo.
export function installShortcuts(target, actions) {
    target.addEventListener("keydown", (event) => {
        const field = event.target && /^(INPUT|TEXTAREA|SELECT)$/.test(event.target.tagName ?? "");
        if (field || !(event.ctrlKey || event.metaKey) || event.altKey) return;
        const key = event.key.toLowerCase();
        const action = key === "z" ? (event.shiftKey ? actions.redo : actions.undo) : key === "y" ? actions.redo : null;
        if (!action) return;
        event.preventDefault();
        action();
    });
}
