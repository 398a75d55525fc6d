// The page's drawings of its actions; each tool's is in its row in tools.js.

import {pageTool, pageTools} from "./tools.js";

// 24-unit outline drawings, stroked in the text colour.
export const icons = {
    undo: "M9 14L4 9l5-5M4 9h10a6 6 0 0 1 0 12h-3",
    redo: "M15 14l5-5-5-5M20 9H10a6 6 0 0 0 0 12h3",
    clear: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13",
    visible: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6",
    live: "M3 5h18v12H3zM8 21h8M12 17v4",
    previous: "M15 5l-7 7 7 7",
    next: "M9 5l7 7-7 7",
    add: "M12 5v14M5 12h14",
};

export function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", (Object.hasOwn(icons, name) ? icons[name] : pageTool(name)?.icon) ?? pageTools.pen.icon);
    svg.append(path);
    return svg;
}
