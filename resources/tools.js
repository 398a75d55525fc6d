// What this page keeps of each tool beside the computer's table, which sends
// only titles, stroke kinds and who may offer a tool: the tool's icon (a
// 24-unit outline drawing, stroked in the text colour), the kinds of mark it
// leaves, how a mark takes its shape from its points ("path", "endPoints",
// "badge" or "textBox"), how many widths wide its line is drawn, whether its
// marks trail behind the pointer and go by themselves, the controls it shows
// while chosen, whether two fingers on the canvas pinch the picture, and for
// a button that acts at once, the command it sends.
// A tool the computer lists and this table lacks cannot be shown.

export const pageTools = {
    pen: {
        icon: "M4 20l4-1L19 8l-3-3L5 16zM14 7l3 3",
        marks: ["pen"],
        shape: "path",
        options: ["colour", "width"],
    },
    highlighter: {
        icon: "M5 20h6M8 16l8-12 4 3-8 12H8z",
        marks: ["highlighter"],
        shape: "path",
        lineScale: 3,
        options: ["colour", "width"],
    },
    shapes: {
        icon: "M3 11h8v8H3zM17 3a4 4 0 1 1 0 8a4 4 0 1 1 0-8",
        marks: ["rectangle", "ellipse", "line"],
        shape: "endPoints",
        options: ["shape", "colour", "width"],
    },
    arrow: {
        icon: "M5 19L19 5M10 5h9v9",
        marks: ["arrow"],
        shape: "endPoints",
        options: ["colour", "width"],
    },
    eraser: {icon: "M9 20h11M4 15l9-9 6 6-6 6H7z", options: ["eraserHint"]},
    laser: {
        icon: "M12 10a2 2 0 1 1 0 4a2 2 0 1 1 0-4M12 3v3M12 18v3M3 12h3M18 12h3",
        marks: ["laser"],
        shape: "path",
        trail: true,
        options: ["colour", "width"],
    },
    step: {
        icon: "M12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16M11 9l2-1v8",
        marks: ["step"],
        shape: "badge",
        options: ["stepHint", "colour", "width"],
    },
    text: {
        icon: "M5 7V4h14v3M12 4v16M9 20h6",
        marks: ["text"],
        shape: "textBox",
        options: ["textSize", "colour", "textHint"],
    },
    spotlight: {
        icon: "M12 5a7 7 0 1 1 0 14a7 7 0 1 1 0-14M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6",
        options: ["spotlight"],
    },
    image: {icon: "M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5M15 9h.01", options: ["library"], pinch: true},
    zoom: {icon: "M10 4a6 6 0 1 1 0 12a6 6 0 1 1 0-12M15 15l5 5M10 7v6M7 10h6", options: ["zoom"]},
    board: {icon: "M3 4h18v12H3zM8 20l4-4 4 4", options: ["board"]},
    timer: {icon: "M12 6a7 7 0 1 1 0 14a7 7 0 1 1 0-14M12 13V10M9 3h6", options: ["timer"]},
    screenshot: {
        icon: "M4 8h4l2-3h4l2 3h4v11H4zM12 11a3 3 0 1 1 0 6a3 3 0 1 1 0-6",
        options: [],
        act: "copyScreenshot",
    },
};

// This page's row of a tool id, or null.
export function pageTool(id) { return typeof id === "string" && Object.hasOwn(pageTools, id) ? pageTools[id] : null; }

// Every frame asks this of every mark, so the answers are ready.
const byMark = new Map(Object.values(pageTools).flatMap((row) => (row.marks ?? []).map((kind) => [kind, row])));

// The row of the tool that leaves marks of this kind, or null.
export function markTool(kind) { return byMark.get(kind) ?? null; }

// How a mark of this kind takes its shape; "none" for a kind no tool leaves.
export function markShape(kind) { return markTool(kind)?.shape ?? "none"; }

// Whether a mark of this kind trails behind the pointer and goes by itself.
export function leavesTrail(kind) { return markTool(kind)?.trail === true; }
