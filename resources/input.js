// The canvas on the page: its size, its painting and what a pointer or the
// keyboard does on it with the chosen tool, and the field that places a text.

import {drawDocument, laserFade, strokeAt, textBox} from "./canvas.js";
import {$} from "./dom.js";
import {nextStep, PenStroke, strokeKinds} from "./toolbar.js";
import {leavesTrail, markShape, pageTool} from "./tools.js";

// `page` is the controller's shared state; returns what the rest of the page
// calls back.
export function installCanvas(page) {
    const {session, canvas, sent, trails, ownLasers, picture, identity, choice, sendNow, sendSoon} = page;
    const stageBox = $("stage-box");
    const stage = $("stage");
    // The canvas is the presenter's screen in small: exactly its shape, and
    // sized by what stays put while tools change. Where the stage is laid
    // out by its width ("--fit: width"), its height follows from the screen's
    // shape, bounded by the window's height less room kept for the options
    // and actions below it; a stage given its room by the layout is filled.
    function layout() {
        const aspect = Number(session.document?.aspect);
        const ratio = Number.isFinite(aspect) && aspect > 0.2 && aspect < 5 ? aspect : 1.6;
        const style = getComputedStyle(stage);
        const byWidth = style.getPropertyValue("--fit").trim() === "width";
        let cssWidth;
        if (byWidth) {
            const reserve = Number.parseFloat(style.getPropertyValue("--reserve")) || 0;
            const top = stage.getBoundingClientRect().top + window.scrollY;
            const maxHeight = Math.max(120, window.innerHeight - top - reserve);
            cssWidth = Math.floor(Math.min(stage.clientWidth, maxHeight * ratio));
        } else {
            stage.style.height = "";
            const room = [Math.max(120, stage.clientWidth), Math.max(120, stage.clientHeight)];
            cssWidth = Math.floor(Math.min(room[0], room[1] * ratio));
        }
        const cssHeight = cssWidth / ratio;
        if (byWidth) stage.style.height = `${cssHeight}px`;
        stageBox.style.width = `${cssWidth}px`;
        stageBox.style.height = `${cssHeight}px`;
        const dpr = window.devicePixelRatio || 1;
        if (canvas.width !== Math.round(cssWidth * dpr) || canvas.height !== Math.round(cssHeight * dpr)) {
            canvas.width = Math.round(cssWidth * dpr);
            canvas.height = Math.round(cssHeight * dpr);
        }
    }
    const relayout = () => {
        if (session.status !== "approved") return;
        layout();
        paint();
    };
    new ResizeObserver(relayout).observe(stage);
    window.addEventListener("resize", relayout);

    let paintQueued = false;
    function requestPaint() {
        if (paintQueued) return;
        paintQueued = true;
        requestAnimationFrame(() => {
            paintQueued = false;
            paint();
        });
    }
    function paint() {
        if (session.status !== "approved") return;
        const context = canvas.getContext("2d");
        const dpr = window.devicePixelRatio || 1;
        context.setTransform(dpr, 0, 0, dpr, 0, 0);
        const clock = performance.now() / 1000;
        while (trails.length && clock - trails[0].points.at(-1).t > laserFade) trails.shift();
        const local = sent.filter((e) => e.stroke).map((e) => e.stroke);
        if (page.input?.stroke && !leavesTrail(page.input.stroke.tool)) local.push(page.input.stroke);
        const hidden = new Set([...ownLasers, ...sent.filter((e) => e.erased).map((e) => e.erased)]);
        if (page.input?.erased)
            for (const id of page.input.erased) hidden.add(id);
        const now = Date.now() / 1000 + page.clockOffset;
        drawDocument(
            context, canvas.width / dpr, canvas.height / dpr, session.document,
            {now, local, hidden, trails, clock, picture});
        // Fading marks, laser trails and the timer keep moving by themselves.
        const doc = session.document;
        const fading = (doc?.strokes ?? []).some((t) => Number.isFinite(t?.expiresAt) && t.expiresAt - now < 1);
        if (trails.length || fading)
            requestPaint();
        else if (doc?.timer)
            setTimeout(requestPaint, 250);
    }
    picture.addEventListener("load", requestPaint);

    const pointFrom = (event) => {
        const box = canvas.getBoundingClientRect();
        const clamp = (v) => Math.min(1, Math.max(0, v));
        // Only a pen reports a real pressure; a mouse or finger says 0.5.
        const pressure = event.pointerType === "pen" && event.pressure > 0 ? Math.max(0.1, event.pressure) : 1;
        return {
            x: clamp((event.clientX - box.left) / box.width),
            y: clamp((event.clientY - box.top) / box.height),
            pressure,
        };
    };
    const canvasSize = () => {
        const box = canvas.getBoundingClientRect();
        return [box.width, box.height];
    };

    let strokeCount = 0;
    const strokeId = () => `${identity.client}-${Date.now().toString(36)}-${++strokeCount}`;
    // A palm resting on the screen while a pen draws must not draw too.
    let penSeen = -Infinity;

    // Each tool's answer to a pointer: what happens on down, move and up.
    const inputs = {
        stroke(point, tool) {
            const extra = {tool};
            const stroke = new PenStroke(session, strokeId(), choice.colour, choice.width, point, extra);
            // A trail is drawn here as the finger moves; the computer's copy
            // is left out so that it does not lag behind.
            const trailing = leavesTrail(tool);
            if (trailing) {
                trails.push({colour: choice.colour, width: choice.width, points: []});
                ownLasers.add(stroke.stroke.id);
            }
            const trail = trailing ? trails[trails.length - 1] : null;
            const mark = (p) => trail?.points.push({...p, t: performance.now() / 1000});
            mark(point);
            return {
                stroke: stroke.stroke,
                get waiting() { return stroke.waiting; },
                flush: () => stroke.flush(),
                move(p) {
                    stroke.move(p);
                    mark(p);
                },
                end() {
                    const event = stroke.end();
                    if (!trailing) sent.push({event, stroke: stroke.stroke});
                },
            };
        },
        eraser(point) {
            const erased = new Set();
            const rub = (p) => {
                const [w, h] = canvasSize();
                const hidden = new Set([...erased, ...sent.filter((e) => e.erased).map((e) => e.erased)]);
                const strokes =
                    (session.document?.strokes ??
                     []).filter((t) => !hidden.has(t.id) && !(session.document.drafts ?? []).includes(t.id));
                const hit = strokeAt(strokes, p.x * w, p.y * h, w, h, 12);
                if (!hit) return;
                erased.add(hit.id);
                sent.push({event: session.add({kind: "erase", strokeID: hit.id}), erased: hit.id});
            };
            rub(point);
            return {erased, move: rub, end() {}};
        },
        step(point) {
            const text = String(nextStep(
                {strokes: [...(session.document?.strokes ?? []), ...sent.map((e) => e.stroke).filter(Boolean)]}));
            const extra = {tool: "step", text};
            const stroke = new PenStroke(session, strokeId(), choice.colour, choice.width, point, extra);
            sent.push({event: stroke.end(), stroke: stroke.stroke});
            return null;
        },
        text(point) {
            const [w, h] = canvasSize();
            const context = canvas.getContext("2d");
            const texts = (session.document?.strokes ?? []).filter((t) => markShape(t.tool) === "textBox");
            const found = texts.reverse().find((t) => {
                const box = textBox(context, t, w, h);
                return box && point.x * w >= box.x && point.x * w <= box.x + box.w && point.y * h >= box.y &&
                    point.y * h <= box.y + box.h;
            });
            if (!found) {
                openTextEditor(point, null);
                return null;
            }
            const start = found.points[0];
            let moved = false;
            return {
                move(p) {
                    moved = true;
                    const x = start.x + p.x - point.x;
                    const y = start.y + p.y - point.y;
                    found.points = [{x, y, pressure: 1}];
                    session.replace(`text-${found.id}`, {kind: "textPosition", strokeID: found.id, x, y});
                },
                end() {
                    if (!moved) openTextEditor(found.points[0], found);
                },
            };
        },
        spotlight(point) {
            const move = (p) => session.replace("spotlight", {kind: "spotlight", enabled: true, x: p.x, y: p.y});
            move(point);
            return {move, end() {}};
        },
        zoom(point) {
            const move = (p) => session.replace("zoom", {kind: "screenZoom", value: choice.zoom, x: p.x, y: p.y});
            const scale = Number(session.document?.zoom?.scale) || 1;
            choice.zoom = scale > 1 ? scale : 2;
            move(point);
            return {move, end() {}};
        },
        image(point) {
            const placed = session.document?.image;
            if (!placed) return null;
            const move = (p) => {
                const x = Math.min(1, Math.max(0, placed.x + p.x - point.x));
                const y = Math.min(1, Math.max(0, placed.y + p.y - point.y));
                session.replace("image", {kind: "imagePosition", x, y});
            };
            return {move, end() {}};
        },
        timer(point) {
            const move = (p) => session.replace("timer", {kind: "timerMove", x: p.x, y: p.y});
            move(point);
            return {move, end() {}};
        },
    };
    function begin(point) {
        const tool = choice.tool;
        // A tool placed by a tap (a step) has its own input; the rest draw
        // the stroke kinds the computer's table gives them.
        if (tool !== "stroke" && Object.hasOwn(inputs, tool)) return inputs[tool](point);
        const kinds = strokeKinds(session.document, tool);
        if (kinds.length === 0) return null;
        return inputs.stroke(point, kinds.includes(choice.shape) ? choice.shape : kinds[0]);
    }

    // Two fingers on a placed picture resize it, as on the computer.
    const touches = new Map();
    let pinch = null;
    const spread = () => {
        const [a, b] = [...touches.values()];
        const [w, h] = canvasSize();
        return Math.hypot((a.x - b.x) * w, (a.y - b.y) * h);
    };
    canvas.addEventListener("pointerdown", (event) => {
        if (pageTool(choice.tool)?.pinch === true && event.pointerType === "touch")
            touches.set(event.pointerId, pointFrom(event));
        const placed = session.document?.image;
        if (touches.size === 2 && placed && spread() > 0) {
            pinch = {spread: spread(), zoom: Number(placed.zoom) || 1};
            page.input = null;
            return;
        }
        if (session.status !== "approved" || page.input || !event.isPrimary) return;
        if (event.pointerType === "pen") penSeen = event.timeStamp;
        if (event.pointerType === "touch" && event.timeStamp - penSeen < 1500) return;
        event.preventDefault();
        closeTextEditor();
        const started = begin(pointFrom(event));
        // The first record leaves now, in this very event.
        sendNow();
        if (!started) return;
        canvas.setPointerCapture(event.pointerId);
        page.input = started;
        page.input.pointerId = event.pointerId;
        requestPaint();
    });
    canvas.addEventListener("pointermove", (event) => {
        if (touches.has(event.pointerId)) touches.set(event.pointerId, pointFrom(event));
        if (pinch && touches.size === 2) {
            const value = Math.min(4, Math.max(0.1, (pinch.zoom * spread()) / pinch.spread));
            session.replace("image-transform", {kind: "imageTransform", value});
            sendSoon();
            return;
        }
        if (!page.input || event.pointerId !== page.input.pointerId) return;
        const samples = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
        for (const sample of samples.length ? samples : [event]) page.input.move(pointFrom(sample));
        sendSoon();
        requestPaint();
    });
    const finish = (event) => {
        touches.delete(event.pointerId);
        if (touches.size < 2) pinch = null;
        if (!page.input || event.pointerId !== page.input.pointerId) return;
        page.input.end();
        page.input = null;
        sendNow();
        requestPaint();
    };
    canvas.addEventListener("pointerup", finish);
    canvas.addEventListener("pointercancel", finish);
    // A tap ends in a click the browser aims at whatever lies under the
    // finger by then: a text editor the tap itself opened there would take it
    // on its buttons and close at once. Everything a touch does on the canvas
    // is done by its pointer events, so the click is never wanted.
    canvas.addEventListener("touchend", (event) => event.preventDefault(), {passive: false});
    // Keyboard: Enter places a mark of one point (a step, a text) in the
    // middle of the canvas.
    const placedByTap = ["badge", "textBox"];
    canvas.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || !placedByTap.includes(pageTool(choice.tool)?.shape)) return;
        event.preventDefault();
        begin({x: 0.5, y: 0.5, pressure: 1});
        sendNow();
    });

    // ---- text

    const editor = $("text-editor");
    const field = $("text-field");
    let editing = null;
    function openTextEditor(point, stroke) {
        editing = {point, stroke};
        field.value = stroke?.text ?? "";
        // Measured at the corner, where it has all the canvas's width.
        editor.style.left = "0px";
        editor.style.top = "0px";
        editor.hidden = false;
        // At the text's place, moved in as far as it takes to keep the field
        // and both buttons on the canvas, which a narrow one wraps them to.
        const room = (along, size, space) => Math.min(Math.max(0, along * space), Math.max(0, space - size));
        editor.style.left = `${room(point.x, editor.offsetWidth, stageBox.clientWidth)}px`;
        editor.style.top = `${room(point.y, editor.offsetHeight, stageBox.clientHeight)}px`;
        field.focus();
    }
    function closeTextEditor() {
        editor.hidden = true;
        editing = null;
    }
    editor.addEventListener("submit", (event) => {
        event.preventDefault();
        const text = field.value;
        if (editing && text.trim()) {
            const old = editing.stroke;
            const stroke = {
                id: old?.id ?? strokeId(),
                tool: "text",
                color: old?.color ?? choice.colour,
                width: 5,
                points: [{x: editing.point.x, y: editing.point.y, pressure: 1}],
                text,
                fontName: old?.fontName ?? "Helvetica",
                fontSize: old?.fontSize ?? choice.textSize,
            };
            sent.push({event: session.add({kind: "textUpsert", stroke}), stroke});
            sendNow();
        }
        closeTextEditor();
        canvas.focus();
    });
    $("text-cancel").addEventListener("click", () => {
        closeTextEditor();
        canvas.focus();
    });
    editor.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
            closeTextEditor();
            canvas.focus();
        }
    });

    return {layout, requestPaint, closeTextEditor};
}
