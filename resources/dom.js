// Small builders for the page's controls, so that every control gets its
// name for screen readers the same way.

import {icon} from "./icons.js";

export function $(id) { return document.getElementById(id); }

export function show(screen) {
    for (const name of ["join", "waiting", "draw"]) $(name).hidden = name !== screen;
}

// A button with an icon and a name; `compact` keeps the name for screen
// readers and tooltips only.
export function makeButton(name, label, {pressed, compact = false, onClick} = {}) {
    const button = document.createElement("button");
    button.type = "button";
    if (name) button.append(icon(name));
    const text = document.createElement("span");
    text.textContent = label;
    if (compact) {
        text.className = "visually-hidden";
        button.title = label;
    }
    button.append(text);
    if (pressed !== undefined) button.setAttribute("aria-pressed", String(pressed));
    if (onClick) button.addEventListener("click", onClick);
    return button;
}

// A labelled row of buttons of which one is chosen.
export function choiceGroup(label, items, chosen, choose) {
    const group = document.createElement("div");
    group.className = "choice";
    group.setAttribute("role", "group");
    group.setAttribute("aria-label", label);
    const title = document.createElement("span");
    title.className = "choice-title";
    title.textContent = label;
    title.setAttribute("aria-hidden", "true");
    group.append(title);
    for (const item of items) {
        const button = makeButton(item.icon, item.label, {pressed: item.value === chosen});
        if (item.swatch) {
            button.className = "swatch";
            button.style.setProperty("--swatch", item.swatch);
            button.querySelector("span").className = "visually-hidden";
        }
        button.addEventListener("click", () => choose(item.value));
        group.append(button);
    }
    return group;
}

export function slider(label, min, max, step, value, onInput) {
    const wrap = document.createElement("label");
    wrap.className = "slider";
    const span = document.createElement("span");
    span.textContent = label;
    const input = document.createElement("input");
    Object.assign(input, {type: "range", min, max, step, value});
    input.addEventListener("input", () => onInput(Number(input.value)));
    wrap.append(span, input);
    return wrap;
}

export function hint(text) {
    const p = document.createElement("p");
    p.className = "hint";
    p.textContent = text;
    return p;
}
