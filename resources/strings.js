// Every sentence and name the page shows, in one place.

// Every sentence and name the page shows, in one place. The document's own
// texts carry `data-s` (text) or `data-s-label` (accessible name) with a key
// of this table and are filled in at start.
export const strings = {
    admission: {
        pending: "Waiting for the presenter to let you in.",
        denied: "The presenter didn't let this device in. Ask them to allow it, then join again.",
        full: "There's no room for another device right now. Try again later.",
        disconnected: "You're no longer connected. Join again to keep drawing.",
        nameRequired: "Enter your name to join.",
        identifying: "Checking this device with the presenter's computer…",
        approved: "You're in. Draw on the canvas below.",
    },
    unreachable:
        "Can't reach the presenter's computer. Check you're on the same Wi-Fi as the presenter; Vellora keeps trying.",
    stopped:
        "Vellora stopped on the computer. Ask the presenter to open Vellora again; this page reconnects by itself.",
    // The any-browser code is new at every start of the program.
    stoppedPlain:
        "Vellora stopped on the computer. When the presenter opens it again, scan its new code under Let any browser draw.",
    newCode: "Vellora has started again with a new code: scan it under Let any browser draw on the computer.",
    switchedOnAgain:
        "Let any browser draw was switched off and on again, so there's a new code: scan it under Let any browser draw on the computer.",
    offline: "This device is offline. Join the same Wi-Fi as the presenter; Vellora keeps trying.",
    noLink: "Open this page by scanning the code on the presenter's screen in Vellora → Connections.",
    badLink: "This link is damaged. Scan the code on the presenter's screen again.",
    unexpected: "Something went wrong talking to the presenter's computer. Reload this page to try again.",
    noSecureBrowser:
        "This browser can't make the encrypted connection. Open the link in a current browser, or ask the presenter for the Let any browser draw code.",
    imageTooLarge: "That picture is too large to send. Choose one smaller than 20 MB.",
    tooSlowToSend:
        "This connection is too slow to send your last change, so it was left out. Move closer to the Wi-Fi, or send something smaller.",
    imageUnreadable: "This browser can't open that picture. Choose a PNG or JPEG image.",
    plainNote: "This browser draws without encryption, so people on the same network could see what it sends.",
    joinTitle: "Draw on the presenter's screen",
    nameLabel: "Your name",
    nameHint: "The presenter sees this name when you ask to join.",
    join: "Join",
    joinAgain: "Join again",
    joinAgainSoon: "Asking the presenter again in a moment…",
    connecting: "Connecting…",
    notConnected: "Not connected",
    almostThere: "Almost there",
    notDrawing: "Not drawing",
    compareCode: "Check this code matches the one on the presenter's screen:",
    drawing: "Drawing",
    canvas: "The presenter's screen{display}. Draw here with your finger, pen or mouse.",
    toolsLabel: "Tools",
    optionsLabel: "Tool options",
    actionsLabel: "Drawing actions",
    colour: "Colour",
    colours: {red: "Red", blue: "Blue", green: "Green", yellow: "Yellow", black: "Black", white: "White"},
    width: "Line width",
    widths: {thin: "Thin", medium: "Medium", thick: "Thick"},
    shape: "Shape",
    shapes: {rectangle: "Rectangle", ellipse: "Ellipse", line: "Line", circle: "Circle", square: "Square"},
    textSize: "Text size",
    textSizes: {small: "Small", medium: "Medium", large: "Large"},
    textField: "Text to place",
    placeText: "Place text",
    cancel: "Cancel",
    spotlightOn: "Spotlight on",
    effect: "Outside the light",
    effects: {dim: "Dim", blur: "Blur"},
    size: "Size",
    rotation: "Rotation",
    zoomLevel: "Zoom level",
    zoomHint: "Tap the canvas where the zoom should look. Zooming needs Live view.",
    boardChoice: "Whiteboard",
    boards: {off: "Off", white: "White", dark: "Dark"},
    timerStart: "Start a timer",
    minutes: "{n} min",
    timerStop: "Stop timer",
    timerHint: "Tap the canvas to move the timer.",
    timesUp: "Time's up",
    importImage: "Add a picture",
    library: "Your library",
    noLibrary: "No pictures in your library yet.",
    showImage: "Show",
    hideImage: "Hide picture",
    saveImage: "Save drawing as image",
    saveProject: "Save project",
    // Names of saved drawings and projects, followed by the date and time.
    savedDrawing: "Drawing",
    savedProject: "Project",
    sending: "Sending the picture…",
    stepHint: "Tap the canvas to place step {n}.",
    textHint: "Tap the canvas to place text; drag a text to move it.",
    eraserHint: "Touch the marks you want to remove.",
    spotlightHint: "Drag on the canvas to move the light.",
    imageHint: "Drag on the canvas to move the picture.",
    undo: "Undo",
    redo: "Redo",
    clear: "Clear all",
    hideDrawings: "Hide drawings",
    showDrawings: "Show drawings",
    liveView: "Live view",
    quality: "Live view quality",
    qualities: {smooth: "Smooth", detail: "Detailed"},
    waitingFrame: "Waiting for the first picture of the screen…",
    previousSlide: "Previous slide",
    nextSlide: "Next slide",
};

// One friendly sentence for every admission status the hub can answer with.
export function admissionMessage(status) { return strings.admission[status] ?? strings.unexpected; }

// A sentence with its {name} places filled in.
export function fill(text, values) { return text.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? "")); }
