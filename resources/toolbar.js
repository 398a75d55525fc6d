// The tools: what the computer's tool table offers this page, the toolbar,
// each tool's options, and the strokes a pointer sends.

import {$, choiceGroup, hint, makeButton, slider} from "./dom.js";
import {imageOptions} from "./library.js";
import {fill, strings} from "./strings.js";
import {markShape, pageTool} from "./tools.js";

export const penColours = [
    {value: "#E5484D", name: "red"},
    {value: "#1F6FEB", name: "blue"},
    {value: "#2DA44E", name: "green"},
    {value: "#F2C94C", name: "yellow"},
    {value: "#242A32", name: "black"},
    {value: "#FFFFFF", name: "white"},
];
// Widths are points on a screen 1440 points wide; the hub keeps 1 to 24.
export const penWidths = [
    {value: 3, name: "thin"},
    {value: 6, name: "medium"},
    {value: 12, name: "thick"},
];
export const textSizes = [
    {value: 24, name: "small"},
    {value: 36, name: "medium"},
    {value: 56, name: "large"},
];
export const timerMinutes = [1, 3, 5, 10];
export const zoomLevels = [1, 1.5, 2, 3];

// What the computer's tool table says of a toolbar id (its title, the stroke
// kinds it begins, the feature it waits for, whether it needs a channel that
// may reach the library and whether its button acts at once), or null.
// `feature`, `secure` and `action` are left out where they do not apply. A
// computer that sends no table offers the pen alone.
const penOnly = {pen: {title: "Pen", strokeKinds: ["pen"]}};
export function toolRow(document, id) {
    const table = document?.tools && typeof document.tools === "object" ? document.tools : penOnly;
    const row = Object.hasOwn(table, id) ? table[id] : null;
    return row && typeof row === "object" && typeof row.title === "string" ? row : null;
}

// The stroke kinds a tool begins; its first is the one it draws by default.
export function strokeKinds(document, id) {
    const kinds = toolRow(document, id)?.strokeKinds;
    return Array.isArray(kinds) ? kinds.filter((kind) => typeof kind === "string") : [];
}

// The tools this page offers for a state document, in the computer's order:
// those the computer's table describes and this page has a row for.
export function offeredTools(document, plain) {
    const toolbar = Array.isArray(document?.toolbar) ? document.toolbar : ["pen"];
    const features = Array.isArray(document?.features) ? document.features : [];
    const offered = [];
    for (const id of toolbar) {
        const tool = toolRow(document, id);
        if (!tool || !pageTool(id) || offered.includes(id)) continue;
        if (tool.action === true && typeof pageTool(id).act !== "string") continue;
        if (typeof tool.feature === "string" && !features.includes(tool.feature)) continue;
        if (tool.secure === true && (plain || document?.plain === true)) continue;
        offered.push(id);
    }
    return offered;
}

// Turns one pointer's path into "begin", "points" and "end" commands; points
// are gathered and leave at most once per flush, so a fast pen does not make
// a request per sample. A mark drawn from its end points (a shape, an arrow)
// needs no point between them, so only the newest point of a flush goes.
export class PenStroke {
    constructor(session, id, colour, width, first, extra = {}) {
        this.session = session;
        this.stroke = {id, tool: "pen", color: colour, width, ...extra, points: [first]};
        this.latestOnly = markShape(this.stroke.tool) === "endPoints";
        this.waiting = [];
        this.begin = session.add({kind: "begin", stroke: {...this.stroke, points: [first]}});
    }

    move(point) {
        if (this.latestOnly) {
            this.stroke.points = [this.stroke.points[0], point];
            this.waiting = [point];
            return;
        }
        this.stroke.points.push(point);
        this.waiting.push(point);
    }

    flush() {
        if (this.waiting.length === 0) return;
        // The model looks at no more than 2,000 points of one command.
        while (this.waiting.length > 0) {
            const points = this.waiting.splice(0, 2000);
            this.session.add({kind: "points", strokeID: this.stroke.id, points});
        }
    }

    end() {
        this.flush();
        return this.session.add({kind: "end", strokeID: this.stroke.id});
    }
}

// The next free label of a numbered step: one above the highest shown.
export function nextStep(document) {
    let highest = 0;
    for (const stroke of Array.isArray(document?.strokes) ? document.strokes : []) {
        const n = markShape(stroke?.tool) === "badge" ? Number.parseInt(stroke.text, 10) : 0;
        if (Number.isSafeInteger(n)) highest = Math.max(highest, n);
    }
    return Math.min(highest + 1, 999);
}

// Each control a tool's row may name in its options: what it shows of the
// document, so that the options are rebuilt only when that changes, and how
// it is built.
export function toolControls(page) {
    const {session, choice, storage, act, sendSoon} = page;
    function remember(name, value) {
        choice[name] = value;
        storage.set(name, String(value));
        page.refreshOptions();
    }

    return {
        colour: {
            build(options) {
                const colours =
                    penColours.map((c) => ({value: c.value, label: strings.colours[c.name], swatch: c.value}));
                options.append(choiceGroup(strings.colour, colours, choice.colour, (v) => remember("colour", v)));
            },
        },
        width: {
            build(options) {
                const widths = penWidths.map((w) => ({value: w.value, label: strings.widths[w.name]}));
                options.append(choiceGroup(strings.width, widths, choice.width, (v) => remember("width", v)));
            },
        },
        shape: {
            build(options, doc) {
                const shapes = strokeKinds(doc, choice.tool).map((v) => ({value: v, label: strings.shapes[v] ?? v}));
                options.append(choiceGroup(strings.shape, shapes, choice.shape, (v) => remember("shape", v)));
            },
        },
        textSize: {
            build(options) {
                const sizes = textSizes.map((t) => ({value: t.value, label: strings.textSizes[t.name]}));
                options.append(choiceGroup(strings.textSize, sizes, choice.textSize, (v) => remember("textSize", v)));
            },
        },
        stepHint: {
            shows: (doc) => [nextStep(doc)],
            build: (options, doc) => options.append(hint(fill(strings.stepHint, {n: nextStep(doc)}))),
        },
        textHint: {build: (options) => options.append(hint(strings.textHint))},
        eraserHint: {build: (options) => options.append(hint(strings.eraserHint))},
        spotlight: {
            shows(doc) {
                const l = doc.spotlight ?? {};
                return [l.enabled, l.shape, l.effect, l.radius];
            },
            build(options, doc) {
                const light = doc.spotlight ?? {};
                options.append(makeButton("spotlight", strings.spotlightOn, {
                    pressed: light.enabled === true,
                    onClick: () => act({kind: "spotlight", enabled: light.enabled !== true}),
                }));
                const shapes = ["circle", "square", "rectangle"].map((v) => ({value: v, label: strings.shapes[v]}));
                options.append(choiceGroup(
                    strings.shape, shapes, light.shape ?? "circle", (v) => act({kind: "spotlight", shape: v})));
                const effects = ["dim", "blur"].map((v) => ({value: v, label: strings.effects[v]}));
                options.append(choiceGroup(
                    strings.effect, effects, light.effect ?? "dim", (v) => act({kind: "spotlight", effect: v})));
                options.append(slider(strings.size, 0.05, 0.5, 0.01, Number(light.radius) || 0.16, (v) => {
                    session.replace("spotlight-size", {kind: "spotlight", value: v});
                    sendSoon();
                }));
                options.append(hint(strings.spotlightHint));
            },
        },
        zoom: {
            shows: (doc) => [doc.zoom?.scale],
            build(options, doc) {
                const levels = zoomLevels.map((v) => ({value: v, label: `${v}×`}));
                const scale = Number(doc.zoom?.scale) || 1;
                options.append(choiceGroup(strings.zoomLevel, levels, scale, (v) => {
                    choice.zoom = v;
                    act({kind: "screenZoom", value: v, x: doc.zoom?.x ?? 0.5, y: doc.zoom?.y ?? 0.5});
                }));
                options.append(hint(strings.zoomHint));
            },
        },
        board: {
            shows: (doc) => [doc.board],
            build(options, doc) {
                const boards = ["off", "white", "dark"].map((v) => ({value: v, label: strings.boards[v]}));
                options.append(
                    choiceGroup(strings.boardChoice, boards, doc.board || "off", (v) => act({kind: "board", name: v})));
            },
        },
        timer: {
            shows: (doc) => [Boolean(doc.timer)],
            build(options, doc) {
                const presets = timerMinutes.map((m) => ({value: m, label: fill(strings.minutes, {n: m})}));
                options.append(choiceGroup(
                    strings.timerStart, presets, null, (m) => act({kind: "timer", enabled: true, value: m * 60})));
                if (doc.timer)
                    options.append(
                        makeButton("clear", strings.timerStop, {onClick: () => act({kind: "timer", enabled: false})}));
                options.append(hint(strings.timerHint));
            },
        },
        library: {
            shows: (doc) => [JSON.stringify([doc.library, doc.image?.id, doc.image?.zoom])],
            build: (options, doc) => imageOptions(page, options, doc),
        },
    };
}

// The toolbar and the options of the chosen tool, built again when
// `optionsState` of the document changes.
export function installToolbar(page) {
    const {session, choice, storage, act} = page;
    const toolbar = $("tools");
    function buildToolbar(offered) {
        const focused = document.activeElement?.closest?.("#tools") ? document.activeElement.dataset.tool : null;
        toolbar.replaceChildren();
        for (const id of offered) {
            const tool = toolRow(session.document, id);
            const action = tool.action === true;
            const button = makeButton(id, tool.title, action ? {} : {pressed: id === choice.tool});
            button.dataset.tool = id;
            button.tabIndex = id === (action ? null : choice.tool) ? 0 : -1;
            button.addEventListener("click", () => {
                if (action) {
                    act({kind: pageTool(id).act});
                    return;
                }
                choice.tool = id;
                storage.set("tool", id);
                page.refresh();
            });
            toolbar.append(button);
        }
        if (!toolbar.querySelector("[tabindex='0']") && toolbar.firstChild) toolbar.firstChild.tabIndex = 0;
        if (focused) toolbar.querySelector(`[data-tool="${focused}"]`)?.focus();
    }
    // Arrow keys move along the toolbar; Tab leaves it.
    toolbar.addEventListener("keydown", (event) => {
        const keys = {ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1};
        const buttons = [...toolbar.querySelectorAll("button")];
        const at = buttons.indexOf(document.activeElement);
        let to = -1;
        if (event.key in keys && at >= 0) to = (at + keys[event.key] + buttons.length) % buttons.length;
        if (event.key === "Home") to = 0;
        if (event.key === "End") to = buttons.length - 1;
        if (to < 0) return;
        event.preventDefault();
        for (const b of buttons) b.tabIndex = -1;
        buttons[to].tabIndex = 0;
        buttons[to].focus();
    });

    // ---- tool options

    const controls = toolControls(page);
    const chosenControls = () => (pageTool(choice.tool)?.options ?? []).map((name) => controls[name]);

    // What the options show for the current tool, so they are rebuilt only
    // when it changes.
    function optionsState(doc) {
        const parts = [choice.tool, choice.colour, choice.width, choice.shape, choice.textSize, choice.zoom];
        for (const control of chosenControls()) parts.push(...(control.shows?.(doc) ?? []));
        return parts.join("|");
    }

    function buildOptions() {
        const doc = session.document ?? {};
        const options = $("options");
        const focusedLabel = document.activeElement?.closest?.("#options") ?
            document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent :
            null;
        options.replaceChildren();
        for (const control of chosenControls()) control.build(options, doc);
        if (focusedLabel) {
            const again = [...options.querySelectorAll("button, input, select")].find(
                (e) => (e.getAttribute("aria-label") ?? e.textContent) === focusedLabel);
            again?.focus();
        }
    }

    return {buildToolbar, buildOptions, optionsState};
}
