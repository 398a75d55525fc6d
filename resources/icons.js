// The page's drawings of its tools and actions.

// 24-unit outline drawings, stroked in the text colour.
export const icons = {
    pen: "M4 20l4-1L19 8l-3-3L5 16zM14 7l3 3",
    highlighter: "M5 20h6M8 16l8-12 4 3-8 12H8z",
    shapes: "M3 11h8v8H3zM17 3a4 4 0 1 1 0 8a4 4 0 1 1 0-8",
    arrow: "M5 19L19 5M10 5h9v9",
    eraser: "M9 20h11M4 15l9-9 6 6-6 6H7z",
    laser: "M12 10a2 2 0 1 1 0 4a2 2 0 1 1 0-4M12 3v3M12 18v3M3 12h3M18 12h3",
    step: "M12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16M11 9l2-1v8",
    text: "M5 7V4h14v3M12 4v16M9 20h6",
    spotlight: "M12 5a7 7 0 1 1 0 14a7 7 0 1 1 0-14M12 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6",
    image: "M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5M15 9h.01",
    zoom: "M10 4a6 6 0 1 1 0 12a6 6 0 1 1 0-12M15 15l5 5M10 7v6M7 10h6",
    board: "M3 4h18v12H3zM8 20l4-4 4 4",
    timer: "M12 6a7 7 0 1 1 0 14a7 7 0 1 1 0-14M12 13V10M9 3h6",
    screenshot: "M4 8h4l2-3h4l2 3h4v11H4zM12 11a3 3 0 1 1 0 6a3 3 0 1 1 0-6",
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
    path.setAttribute("d", icons[name] ?? icons.pen);
    svg.append(path);
    return svg;
}
