// Drawing the shared document onto a 2-D canvas, and finding what a point
// touches. Nothing here touches the page's document, so it runs anywhere.

import {strings} from "./strings.js";
import {leavesTrail, markShape, markTool} from "./tools.js";

const fadeSpan = 0.6;
export const laserFade = 0.45;
const fonts = {
    Helvetica: "Helvetica, Arial, sans-serif",
    Georgia: "Georgia, serif",
    Menlo: "Menlo, \"DejaVu Sans Mono\", monospace",
};

function colourOf(stroke) { return /^#[0-9A-Fa-f]{6}$/.test(stroke?.color ?? "") ? stroke.color : "#FF5A54"; }

function finitePoint(p) { return p && Number.isFinite(p.x) && Number.isFinite(p.y); }

// How much of a fading stroke still shows at `now` (the computer's clock).
export function strokeAlpha(stroke, now) {
    if (!Number.isFinite(stroke?.expiresAt)) return 1;
    return Math.min(Math.max((stroke.expiresAt - now) / fadeSpan, 0), 1);
}

function textFont(stroke, scale) {
    const size = (Number(stroke.fontSize) || 36) * scale;
    const family = fonts[stroke.fontName] ?? fonts.Helvetica;
    return {size, font: `${stroke.italic ? "italic " : ""}${stroke.bold ? "bold " : ""}${size}px ${family}`};
}

// The box a text stroke covers, for finding it under a finger.
export function textBox(context, stroke, width, height) {
    const p = stroke.points?.[0];
    if (!finitePoint(p)) return null;
    const {size, font} = textFont(stroke, width / 1440);
    context.font = font;
    const lines = String(stroke.text ?? "").split("\n");
    const w = Math.max(...lines.map((line) => context.measureText(line).width), size / 2);
    return {x: p.x * width, y: p.y * height, w, h: lines.length * size * 1.2};
}

function drawStroke(context, stroke, width, height) {
    const points = (Array.isArray(stroke.points) ? stroke.points : []).filter(finitePoint);
    if (points.length === 0) return;
    const s = width / 1440;
    const c = colourOf(stroke);
    const at = (p) => [p.x * width, p.y * height];
    const first = at(points[0]);
    const last = at(points[points.length - 1]);
    const lineWidth = Math.max(1, (Number(stroke.width) || 5) * s);
    context.strokeStyle = c;
    context.fillStyle = c;
    context.lineWidth = lineWidth;
    context.beginPath();
    switch (stroke.tool) {
        case "text": {
            const {size, font} = textFont(stroke, s);
            context.font = font;
            context.textBaseline = "top";
            const lines = String(stroke.text ?? "").split("\n");
            lines.forEach((line, i) => {
                const y = first[1] + i * size * 1.2;
                context.fillText(line, first[0], y);
                if (stroke.underline)
                    context.fillRect(first[0], y + size * 1.05, context.measureText(line).width, s * 2);
            });
            return;
        }
        case "step": {
            const r = ((Number(stroke.width) || 5) * 1.2 + 14) * s;
            context.arc(last[0], last[1], r, 0, Math.PI * 2);
            context.fill();
            context.strokeStyle = "rgba(255,255,255,0.9)";
            context.lineWidth = Math.max(2 * s, 1.5);
            context.stroke();
            const [red, green, blue] = [1, 3, 5].map((i) => Number.parseInt(c.slice(i, i + 2), 16) / 255);
            context.fillStyle = 0.299 * red + 0.587 * green + 0.114 * blue > 0.62 ? "#1B1B22" : "#FFFFFF";
            const label = String(stroke.text ?? "");
            context.font = `bold ${r * (label.length > 2 ? 0.8 : 1.05)}px system-ui, sans-serif`;
            context.textAlign = "center";
            context.textBaseline = "middle";
            context.fillText(label, last[0], last[1]);
            context.textAlign = "start";
            return;
        }
        case "rectangle":
            context.rect(
                Math.min(first[0], last[0]), Math.min(first[1], last[1]), Math.abs(last[0] - first[0]),
                Math.abs(last[1] - first[1]));
            break;
        case "ellipse":
            context.ellipse(
                (first[0] + last[0]) / 2, (first[1] + last[1]) / 2, Math.abs(last[0] - first[0]) / 2,
                Math.abs(last[1] - first[1]) / 2, 0, 0, Math.PI * 2);
            break;
        case "line":
            context.moveTo(...first);
            context.lineTo(...last);
            break;
        case "arrow": {
            context.moveTo(...first);
            context.lineTo(...last);
            if (Math.hypot(last[0] - first[0], last[1] - first[1]) > 1) {
                const a = Math.atan2(last[1] - first[1], last[0] - first[0]);
                const head = Math.max(15 * s, 3 * lineWidth);
                for (const turn of [-0.5, 0.5]) {
                    context.moveTo(...last);
                    context.lineTo(last[0] - head * Math.cos(a + turn), last[1] - head * Math.sin(a + turn));
                }
            }
            break;
        }
        case "highlighter":
            context.globalAlpha *= 0.4;
            context.lineWidth = lineWidth * 3;
            // fall through
        default: {
            if (points.length === 1) {
                context.moveTo(...first);
                context.lineTo(first[0] + 0.01, first[1]);
                break;
            }
            if (stroke.tool === "highlighter" || stroke.smooth === true) {
                context.moveTo(...first);
                for (const p of points.slice(1)) context.lineTo(...at(p));
                break;
            }
            // A pen follows its pressure segment by segment.
            for (let i = 1; i < points.length; i++) {
                const pressure = Number.isFinite(points[i].pressure) ? points[i].pressure : 1;
                context.beginPath();
                context.lineWidth = lineWidth * (pressure * 0.65 + 0.35);
                context.moveTo(...at(points[i - 1]));
                context.lineTo(...at(points[i]));
                context.stroke();
            }
            return;
        }
    }
    context.stroke();
}

// A laser shows as a glowing dot with a short tail that fades along its
// length; `ages` (seconds, per point) make a local trail fade out in time.
function drawLaser(context, points, colour, width, scale, ages) {
    const r = scale * Math.max(width + 5, 7);
    context.strokeStyle = colour;
    for (let i = 1; i < points.length; i++) {
        const k = ages ? 1 - ages[i] / laserFade : i / points.length;
        if (k <= 0) continue;
        context.globalAlpha = k * 0.55;
        context.lineWidth = r * 1.3 * (k * 0.65 + 0.35);
        context.beginPath();
        context.moveTo(points[i - 1][0], points[i - 1][1]);
        context.lineTo(points[i][0], points[i][1]);
        context.stroke();
    }
    const dot = points[points.length - 1];
    const fade = ages ? Math.max(0, 1 - ages[ages.length - 1] / laserFade) : 1;
    if (!dot || fade <= 0) return;
    for (const [radius, alpha, fill] of [[2.2 * r, 0.22, colour], [r, 1, colour], [0.4 * r, 0.85, "#FFFFFF"]]) {
        context.globalAlpha = alpha * fade;
        context.fillStyle = fill;
        context.beginPath();
        context.arc(dot[0], dot[1], radius, 0, Math.PI * 2);
        context.fill();
    }
}

function placedImageRect(picture, placement, width, height) {
    const fit = Math.min((0.8 * width) / picture.naturalWidth, (0.8 * height) / picture.naturalHeight);
    const scale = (Number(placement.zoom) || 1) * fit;
    return {w: picture.naturalWidth * scale, h: picture.naturalHeight * scale};
}

function countdownText(seconds) {
    const whole = Math.max(0, Math.ceil(seconds));
    const m = Math.floor(whole / 60);
    return `${m}:${String(whole % 60).padStart(2, "0")}`;
}

// Draws the shared drawing as the state document has it. `scene` adds what
// this device knows better than the last answer: its own strokes in
// progress or just sent, marks it erased, its laser trail, the placed
// picture and the computer's clock (`now`, for fading and the timer).
export function drawDocument(context, width, height, document, scene = {}) {
    context.clearRect(0, 0, width, height);
    const now = scene.now ?? Date.now() / 1000;
    const s = width / 1440;
    const board = document?.board;
    if (board === "white" || board === "dark") {
        context.fillStyle = board === "white" ? "#FFFFFF" : "#1B1F24";
        context.fillRect(0, 0, width, height);
    }
    const placement = document?.image;
    const picture = scene.picture;
    if (placement && picture?.complete && picture.naturalWidth > 0 && finitePoint(placement)) {
        const r = placedImageRect(picture, placement, width, height);
        context.save();
        context.translate(placement.x * width, placement.y * height);
        context.rotate(((Number(placement.rotation) || 0) * Math.PI) / 180);
        context.drawImage(picture, -r.w / 2, -r.h / 2, r.w, r.h);
        context.restore();
    }

    const hidden = scene.hidden ?? new Set();
    const local = scene.local ?? [];
    const localIds = new Set(local.map((stroke) => stroke.id));
    const shared = Array.isArray(document?.strokes) ? document.strokes : [];
    context.lineCap = "round";
    context.lineJoin = "round";
    for (const stroke of [...shared.filter((t) => t && !localIds.has(t.id)), ...local]) {
        if (!stroke || typeof stroke !== "object" || hidden.has(stroke.id)) continue;
        const alpha = strokeAlpha(stroke, now);
        if (alpha <= 0) continue;
        context.save();
        context.globalAlpha = alpha;
        if (leavesTrail(stroke.tool)) {
            const points = (stroke.points ?? []).filter(finitePoint).map((p) => [p.x * width, p.y * height]);
            if (!localIds.has(stroke.id)) drawLaser(context, points, colourOf(stroke), Number(stroke.width) || 5, s);
        } else {
            drawStroke(context, stroke, width, height);
        }
        context.restore();
    }
    for (const trail of scene.trails ?? []) {
        context.save();
        const points = trail.points.map((p) => [p.x * width, p.y * height]);
        drawLaser(context, points, trail.colour, trail.width, s, trail.points.map((p) => scene.clock - p.t));
        context.restore();
    }

    const zoom = document?.zoom;
    if (zoom && zoom.scale > 1) {
        // Where the computer's zoom looks, so the device knows what is enlarged.
        const w = width / zoom.scale;
        const h = height / zoom.scale;
        context.save();
        context.setLineDash([8, 6]);
        context.strokeStyle = "#1F6FEB";
        context.lineWidth = 2;
        context.strokeRect(zoom.x * width - w / 2, zoom.y * height - h / 2, w, h);
        context.restore();
    }

    const light = document?.spotlight;
    if (light?.enabled && finitePoint(light)) {
        const side = Number(light.radius) * 2 * Math.min(width, height);
        const w = light.shape === "rectangle" ? Number(light.rectWidth) * width : side;
        const h = light.shape === "rectangle" ? Number(light.rectHeight) * height : side;
        const cx = light.x * width;
        const cy = light.y * height;
        context.save();
        context.beginPath();
        context.rect(0, 0, width, height);
        if (light.shape === "circle" || !light.shape)
            context.ellipse(cx, cy, w / 2, h / 2, 0, 0, Math.PI * 2);
        else
            context.rect(cx - w / 2, cy - h / 2, w, h);
        context.fillStyle = "rgba(0,0,0,0.5)";
        context.fill("evenodd");
        context.restore();
    }

    const timer = document?.timer;
    if (timer && Number.isFinite(timer.endsAt)) {
        const remaining = timer.endsAt - now;
        if (remaining > -6) {
            const f = Math.max(14, 30 * s);
            const text = remaining > 0 ? countdownText(remaining) : strings.timesUp;
            context.save();
            context.font = `600 ${f}px system-ui, sans-serif`;
            const pw = context.measureText(text).width + 1.4 * f;
            const ph = f * 1.8;
            let x = width - pw - 12;
            let y = height - ph - 12;
            if (Number.isFinite(timer.x) && Number.isFinite(timer.y)) {
                x = Math.min(Math.max(timer.x * width - pw / 2, 8), width - pw - 8);
                y = Math.min(Math.max(timer.y * height - ph / 2, 8), height - ph - 8);
            }
            context.fillStyle = remaining > 0 ? "rgba(36,42,50,0.86)" : "rgba(181,68,46,0.9)";
            context.beginPath();
            context.roundRect(x, y, pw, ph, ph / 2);
            context.fill();
            context.fillStyle = "#FFFFFF";
            context.textBaseline = "middle";
            context.fillText(text, x + 0.7 * f, y + ph / 2);
            context.restore();
        }
    }
}

// The committed stroke under a point of the canvas (in canvas pixels), for
// the eraser: the newest first, within a finger's reach of its line.
export function strokeAt(strokes, x, y, width, height, reach) {
    const s = width / 1440;
    for (let i = strokes.length - 1; i >= 0; i--) {
        const stroke = strokes[i];
        const points = (stroke?.points ?? []).filter(finitePoint).map((p) => [p.x * width, p.y * height]);
        if (points.length === 0 || leavesTrail(stroke.tool)) continue;
        const shape = markShape(stroke.tool);
        const near = reach + ((Number(stroke.width) || 5) * s * (markTool(stroke.tool)?.lineScale ?? 1)) / 2;
        if (shape === "textBox") {
            const [px, py] = points[0];
            const size = (Number(stroke.fontSize) || 36) * s;
            const lines = String(stroke.text ?? "").split("\n");
            const w = Math.max(...lines.map((l) => l.length)) * size * 0.6;
            if (x >= px - reach && x <= px + w + reach && y >= py - reach &&
                y <= py + lines.length * size * 1.2 + reach)
                return stroke;
            continue;
        }
        let path = points;
        if (shape === "badge") {
            path = [points[points.length - 1]];
        } else if (shape === "endPoints") {
            const [a, b] = [points[0], points[points.length - 1]];
            path = [a, b];
            // A box and an ellipse are reached along the box they are drawn in.
            if (stroke.tool === "rectangle" || stroke.tool === "ellipse") path = [a, [b[0], a[1]], b, [a[0], b[1]], a];
        }
        for (let j = 0; j < path.length; j++) {
            const a = path[j];
            const b = path[Math.min(j + 1, path.length - 1)];
            const dx = b[0] - a[0];
            const dy = b[1] - a[1];
            const t =
                dx || dy ? Math.min(1, Math.max(0, ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy))) : 0;
            // A badge's disc reaches beyond its point.
            const markReach = shape === "badge" ? near + 20 * s : near;
            if (Math.hypot(x - (a[0] + t * dx), y - (a[1] + t * dy)) <= markReach) return stroke;
        }
    }
    return null;
}
