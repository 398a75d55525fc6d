// The drawing controller: join, wait for the presenter, draw with the pen,
// undo and clear, and show the shared drawing. The logic is kept apart from
// the document so that it can run, and be tested, without a browser.

import {LANClient, LANError} from "./secure-lan.js";
import {installShortcuts, nativeSession} from "./native-controls.js";

export const productPort = "49217";
// The hub reads at most this many commands from one request.
export const batchLimit = 256;

// ---------------------------------------------------------------- messages

const admissionTexts = {
    pending: "Waiting for the presenter to let you in.",
    denied: "The presenter didn't let this device in. Ask them to allow it, then join again.",
    full: "Too many people are drawing right now. Try again when someone has left.",
    disconnected: "You're no longer connected. Join again to keep drawing.",
    nameRequired: "Enter your name to join.",
    identifying: "Checking this device with the presenter's computer…",
    approved: "You're in. Draw on the canvas below.",
};

export const sentences = {
    unreachable:
        "Can't reach the presenter's computer. Check you're on the same Wi-Fi as the presenter; Vellora keeps trying.",
    noLink: "Open this page by scanning the code on the presenter's screen in Vellora → Connections.",
    badLink: "This link is damaged. Scan the code on the presenter's screen again.",
    unexpected: "Something went wrong talking to the presenter's computer. Reload this page to try again.",
    noSecureBrowser:
        "This browser can't make the encrypted connection. Open the link in a current browser, or ask the presenter for the Let any browser draw code.",
};

// One friendly sentence for every admission status the hub can answer with.
export function admissionMessage(status) { return admissionTexts[status] ?? sentences.unexpected; }

// ------------------------------------------------------------- how we came

function isHex(text, length) {
    return typeof text === "string" && text.length === length && /^[0-9A-Fa-f]+$/.test(text);
}

// Which of the three ways in this page was opened by: the presenter's own
// window (owner key injected), an any-browser link under /plain/, or a pairing
// link whose fragment names the computer, its token and its key.
export function launchFrom(href, win) {
    const url = new URL(href);
    const native = nativeSession(win, url);
    if (native) {
        return {
            kind: "owner",
            base: url.origin,
            ownerKey: native.ownerKey,
            token: url.searchParams.get("token") ?? "",
        };
    }
    if (url.pathname.startsWith("/plain/")) {
        return {kind: "plain", base: url.origin, plainToken: url.searchParams.get("t") ?? ""};
    }
    if (url.hash.length > 1) {
        const items = new URLSearchParams(url.hash.slice(1));
        const endpointText = items.get("endpoint");
        const token = items.get("token");
        const key = items.get("key");
        if (endpointText === null || token === null || key === null) return {kind: "broken"};
        let endpoint;
        try {
            endpoint = new URL(endpointText);
        } catch (error) {
            return {kind: "broken"};
        }
        // The envelope is sealed to the key anyway; refusing odd endpoints
        // keeps the page from posting to anything a link was edited to name.
        const plainOrigin = endpoint.protocol === "http:" && endpoint.username === "" && endpoint.password === "" &&
            endpoint.pathname === "/" && endpoint.search === "" && endpoint.hash === "" && !endpointText.endsWith("/");
        if (!plainOrigin || !isHex(token, 32)) return {kind: "broken"};
        return {kind: "secure", endpoint: `${endpoint.origin}/api/secure`, token, hostKey: key};
    }
    return {kind: "none"};
}

// -------------------------------------------------------------- transports

// A failure the page shows as one sentence; `final` when retrying cannot help
// (the link is stale or switched off), so the page stops asking.
export class TransportError extends Error {
    constructor(sentence, {final = false, status = 0, code = ""} = {}) {
        super(sentence);
        this.name = "TransportError";
        this.final = final;
        this.status = status;
        this.code = code;
    }
}

function errorFromAnswer(status, body) {
    const sentence = body && typeof body.error === "string" ? body.error : sentences.unexpected;
    const code = body && typeof body.code === "string" ? body.code : "";
    // 403 means the link, token or window is no longer good; asking again
    // with the same one will not change the answer.
    return new TransportError(sentence, {final: status === 403, status, code});
}

function queryString(query) {
    const items = new URLSearchParams();
    for (const [name, value] of Object.entries(query))
        if (value !== undefined) items.set(name, String(value));
    const text = items.toString();
    return text ? `?${text}` : "";
}

// Plain HTTP to the hub: the owner's loopback API or the any-browser routes.
class HttpTransport {
    constructor(prefix, headers, fetcher) {
        this.prefix = prefix;
        this.headers = headers;
        this.fetcher = fetcher;
    }

    async request(method, route, {query = {}, body, credential} = {}) {
        const headers = {...this.headers};
        if (credential !== undefined) headers["x-vellora-controller"] = credential;
        if (body !== undefined) headers["Content-Type"] = "application/json";
        let response;
        try {
            response = await this.fetcher(`${this.prefix}${route}${queryString(query)}`, {
                method,
                headers,
                body: body === undefined ? undefined : JSON.stringify(body),
                cache: "no-store",
                redirect: "error",
            });
        } catch (error) {
            throw new TransportError(sentences.unreachable);
        }
        let parsed = null;
        try {
            parsed = JSON.parse(await response.text());
        } catch (error) {
            parsed = null;
        }
        if (response.status !== 200 || parsed === null || typeof parsed !== "object")
            throw errorFromAnswer(response.status, parsed);
        return parsed;
    }

    admit(identity) { return this.join(identity); }

    join(identity) {
        return this.request("POST", "/api/join", {
            body: {
                client: identity.client,
                credential: identity.credential,
                name: identity.name,
                device: identity.device,
            },
        });
    }
    state(identity, known) {
        return this.request("GET", "/api/state", {
            query: {client: identity.client, knownImage: known.image, knownPreview: known.preview},
            credential: identity.credential,
        });
    }
    events(identity, batch) {
        return this.request(
            "POST", "/api/events", {body: {client: identity.client, ...batch}, credential: identity.credential});
    }
}

export function ownerTransport(launch, fetcher = globalThis.fetch.bind(globalThis)) {
    return new HttpTransport(
        `${launch.base}`,
        {"x-vellora-owner": launch.ownerKey, "x-vellora-token": launch.token},
        fetcher,
    );
}

export function plainTransport(launch, fetcher = globalThis.fetch.bind(globalThis)) {
    return new HttpTransport(`${launch.base}/plain`, {"x-vellora-plain": launch.plainToken}, fetcher);
}

// Browsers that guard the local network let an https page reach a plain
// http address there only when the request names the address space it
// expects; a mismatch is refused, so it must be the right one.
export function addressSpace(endpoint) {
    const host = new URL(endpoint).hostname;
    if (host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host)) return "loopback";
    return "local";
}

// The encrypted channel: every request is an inner request sealed to the
// computer's key; the outer answer is 200 whenever the envelope was accepted.
class SecureTransport {
    constructor(launch, client, fetcher) {
        this.endpoint = launch.endpoint;
        this.token = launch.token;
        this.hostKey = launch.hostKey;
        this.client = client;
        this.fetcher = fetcher;
        this.answered = false;
    }

    get pairingCode() { return this.client.pairingCode; }

    async exchange(client, request) {
        try {
            return await client.exchange(
                this.endpoint, {...request, token: this.token}, this.fetcher,
                {targetAddressSpace: addressSpace(this.endpoint)});
        } catch (error) {
            if (error instanceof LANError && error.reason === "http") throw errorFromAnswer(error.status, error.body);
            if (error instanceof LANError && error.reason === "network")
                throw new TransportError(sentences.unreachable);
            throw new TransportError(sentences.unexpected);
        }
    }

    async inner(request) {
        const used = this.client;
        try {
            const reply = await this.exchange(used, request);
            this.answered = true;
            return reply;
        } catch (error) {
            // The computer's program, restarted without an orderly quit, refuses
            // the key it accepted before as a replay, while a fresh key is
            // simply a new device to it. Only a link that has worked earns
            // the second try, so a stale link still ends in the hub's own
            // sentence.
            if (!this.answered || !(error instanceof TransportError) || error.status !== 403) throw error;
            this.answered = false;
            if (this.client === used) this.client = await LANClient.create(this.hostKey);
            const reply = await this.exchange(this.client, request);
            this.answered = true;
            return reply;
        }
    }

    async request(method, path, credential, body) {
        const reply = await this.inner({method, path, credential, body});
        const status = reply.status;
        const answer = reply.body;
        if (status !== 200 || !answer || typeof answer !== "object") throw errorFromAnswer(status, answer);
        return answer;
    }

    // Where approvals are remembered: one computer is one host key.
    get peer() { return `mac-${this.hostKey.slice(0, 24)}`; }

    join(identity) {
        const body =
            {client: identity.client, credential: identity.credential, name: identity.name, device: identity.device};
        return this.request("POST", "/api/join", identity.credential, body);
    }

    async pair(identity) {
        return this.inner({
            method: "POST",
            path: "/api/pair",
            credential: identity.credential,
            body: {client: identity.client, name: identity.name, device: identity.device},
        });
    }

    // Pairing hands the presenter the comparison code to check, so a device
    // new to this computer pairs. A device the presenter let in before joins
    // first: if it is remembered it is back at once, without the presenter
    // being asked again. Pairing is refused while new devices are switched
    // off; a known device can then still come back through join.
    async admit(identity, returning) {
        if (returning) {
            const joined = await this.join(identity);
            if (joined.admission === "approved") return joined;
        }
        const paired = await this.pair(identity);
        if (paired.status === 200 && paired.body && typeof paired.body === "object") {
            if (typeof paired.body.token === "string" && isHex(paired.body.token, 32)) this.token = paired.body.token;
            return paired.body;
        }
        return this.join(identity);
    }

    state(identity, known) {
        const query = queryString({client: identity.client, knownImage: known.image, knownPreview: known.preview});
        return this.request("GET", `/api/state${query}`, identity.credential, undefined);
    }
    events(identity, batch) {
        return this.request("POST", "/api/events", identity.credential, {client: identity.client, ...batch});
    }
}

export async function secureTransport(launch, fetcher = globalThis.fetch.bind(globalThis)) {
    if (!globalThis.crypto || !globalThis.crypto.subtle)
        throw new TransportError(sentences.noSecureBrowser, {final: true});
    let client;
    try {
        client = await LANClient.create(launch.hostKey);
    } catch (error) {
        throw new TransportError(sentences.badLink, {final: true});
    }
    return new SecureTransport(launch, client, fetcher);
}

// ------------------------------------------------------------------ events

// Commands waiting for the hub's acknowledgement. Ids keep rising for the
// life of a client id, reloads included, because the hub skips every id at
// or below the last one it took from that client.
export class EventQueue {
    constructor(firstId) {
        this.nextId = firstId;
        this.pending = [];
    }

    add(command) {
        const event = {id: this.nextId, ...command};
        this.nextId += 1;
        this.pending.push(event);
        return event;
    }

    batch() { return this.pending.slice(0, batchLimit); }

    // Drops what the hub has taken. An acknowledgement at or beyond our next
    // id means the hub counted this client id higher than we did (another
    // tab, lost storage) and skipped what we sent as old: it is all renumbered
    // above the hub's count and goes again.
    acknowledge(ack) {
        if (!Number.isSafeInteger(ack)) return;
        if (ack >= this.nextId) {
            this.nextId = ack + 1;
            for (const event of this.pending) event.id = this.nextId++;
            return;
        }
        this.pending = this.pending.filter((event) => event.id > ack);
    }

    // The hub restarted and dropped the batch: strokes begun for the old run
    // cannot be finished in the new one.
    reset() { this.pending = []; }
}

// ----------------------------------------------------------------- session

function isStateDocument(body) { return body && typeof body === "object" && "revision" in body; }

// One device's conversation with the hub, whatever the transport. The page
// drives it with timers and pointer events; tests drive it directly.
export class Session {
    constructor({transport, identity, storage, onChange = () => {}}) {
        this.transport = transport;
        this.identity = identity;
        this.storage = storage;
        this.onChange = onChange;
        this.status = "nameRequired";
        this.problem = null;
        this.document = null;
        this.instance = "";
        // What the device already has, so the hub leaves the Live view frame
        // and the placed image's data out; this page shows neither, and they
        // can be megabytes at every poll.
        this.previewRevision = -1;
        this.knownImage = undefined;
        this.queue = new EventQueue(firstEventId(storage));
        this.sending = false;
        this.joined = false;
    }

    get pairingCode() { return this.transport.pairingCode ?? ""; }

    // Runs one exchange; a failure becomes `problem` instead of a throw.
    async guarded(exchange) {
        try {
            const answer = await exchange();
            this.problem = null;
            this.take(answer);
        } catch (error) {
            if (!(error instanceof TransportError)) throw error;
            this.problem = error;
            this.onChange(this);
        }
    }

    take(answer) {
        if (isStateDocument(answer) || answer?.admission === "approved") this.storage.set(this.approvalKey, "yes");
        if (isStateDocument(answer)) {
            this.status = "approved";
            this.document = answer;
            if (typeof answer.instance === "string") this.instance = answer.instance;
            if (Number.isSafeInteger(answer.previewRevision)) this.previewRevision = answer.previewRevision;
            this.knownImage = typeof answer.image?.id === "string" ? answer.image.id : undefined;
            if (answer.resetInput === true)
                this.queue.reset();
            else if (Number.isSafeInteger(answer.ack))
                this.queue.acknowledge(answer.ack);
            this.storage.set("lastEvent", String(this.queue.nextId - 1));
        } else if (answer && typeof answer.admission === "string") {
            this.status = answer.admission;
        }
        this.onChange(this);
    }

    join(name) {
        if (typeof name === "string") this.identity.name = name;
        this.joined = true;
        const returning = this.storage.get(this.approvalKey) === "yes";
        return this.guarded(() => this.transport.admit(this.identity, returning));
    }

    get approvalKey() { return `approved.${this.transport.peer ?? "here"}`; }

    // Brings the device up to date: a device that had joined and is no
    // longer known (the computer's program restarted) joins again under the same
    // name instead of asking its user for it. A waiting device asks again
    // each time: only asking keeps its request in front of the presenter,
    // who stops seeing a request that has not asked for 30 s.
    follow() {
        if (this.status === "nameRequired" && this.joined && this.identity.name) return this.join();
        if (this.status === "pending" && this.joined) return this.ask();
        return this.refresh();
    }

    // The answer that lets a waiting device in carries no drawing; it is
    // fetched at once rather than a poll later.
    async ask() {
        await this.join();
        if (this.status === "approved" && !isStateDocument(this.document)) await this.refresh();
    }

    refresh() {
        return this.guarded(
            () => this.transport.state(this.identity, {preview: this.previewRevision, image: this.knownImage}));
    }

    add(command) { return this.queue.add(command); }

    // Sends what is waiting, one request at a time so ids reach the hub in
    // order. Returns false when nothing was sent.
    async send() {
        if (this.sending || this.queue.pending.length === 0) return false;
        this.sending = true;
        try {
            const batch = {events: this.queue.batch(), knownPreview: this.previewRevision};
            if (this.knownImage !== undefined) batch.knownImage = this.knownImage;
            if (this.instance) batch.instance = this.instance;
            await this.guarded(() => this.transport.events(this.identity, batch));
        } finally {
            this.sending = false;
        }
        return true;
    }
}

// Above every id this client id may have used before, even if storage was
// lost: the clock in microseconds stays below 2^53 for centuries.
function firstEventId(storage) {
    const stored = Number.parseInt(storage.get("lastEvent") ?? "0", 10);
    const fromClock = Date.now() * 1000;
    return Math.max(Number.isSafeInteger(stored) ? stored + 1 : 1, fromClock);
}

// -------------------------------------------------------------- identities

function randomHex(bytes) {
    const values = globalThis.crypto.getRandomValues(new Uint8Array(bytes));
    return Array.from(values, (b) => b.toString(16).padStart(2, "0")).join("");
}

// localStorage when the browser lets us keep things, memory when it doesn't
// (private windows), so the page still works for one visit.
export function makeStorage(backing) {
    const memory = new Map();
    const prefix = "vellora.";
    return {
        get(name) {
            try {
                const value = backing?.getItem(prefix + name);
                if (value !== null && value !== undefined) return value;
            } catch (error) {
                // fall through to memory
            }
            return memory.get(name) ?? null;
        },
        set(name, value) {
            memory.set(name, value);
            try {
                backing?.setItem(prefix + name, value);
            } catch (error) {
                // memory keeps it for this visit
            }
        },
    };
}

// The client id and credential stay with this browser, so a reload comes
// back as the same person instead of asking the presenter again.
export function loadIdentity(storage, device) {
    let client = storage.get("client");
    if (!client || !/^web-[0-9a-f]{16}$/.test(client)) {
        client = `web-${randomHex(8)}`;
        storage.set("client", client);
    }
    let credential = storage.get("credential");
    if (!isHex(credential, 64)) {
        credential = randomHex(32);
        storage.set("credential", credential);
    }
    return {client, credential, name: storage.get("name") ?? "", device};
}

// ------------------------------------------------------------------- pen

export const penColours = [
    {value: "#E5484D", name: "Red"},
    {value: "#1F6FEB", name: "Blue"},
    {value: "#2DA44E", name: "Green"},
    {value: "#F2C94C", name: "Yellow"},
    {value: "#242A32", name: "Black"},
    {value: "#FFFFFF", name: "White"},
];
export const penWidths = [
    {value: 3, name: "Thin"},
    {value: 6, name: "Medium"},
    {value: 12, name: "Thick"},
];

// Turns one pointer's path into "begin", "points" and "end" commands; points
// are gathered and leave at most once per flush, so a fast pen does not make
// a request per sample.
export class PenStroke {
    constructor(session, id, colour, width, first) {
        this.session = session;
        this.stroke = {id, tool: "pen", color: colour, width, points: [first]};
        this.waiting = [];
        session.add({kind: "begin", stroke: {...this.stroke, points: [first]}});
    }

    move(point) {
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
        this.session.add({kind: "end", strokeID: this.stroke.id});
    }
}

// ------------------------------------------------------------------ canvas

function strokePath(context, stroke, width, height) {
    const points = Array.isArray(stroke.points) ? stroke.points : [];
    if (points.length === 0) return false;
    const at = (p) => [p.x * width, p.y * height];
    const first = at(points[0]);
    const last = at(points[points.length - 1]);
    context.beginPath();
    switch (stroke.tool) {
        case "rectangle":
            context.rect(
                Math.min(first[0], last[0]), Math.min(first[1], last[1]), Math.abs(last[0] - first[0]),
                Math.abs(last[1] - first[1]));
            return true;
        case "ellipse":
            context.ellipse(
                (first[0] + last[0]) / 2,
                (first[1] + last[1]) / 2,
                Math.abs(last[0] - first[0]) / 2,
                Math.abs(last[1] - first[1]) / 2,
                0,
                0,
                Math.PI * 2,
            );
            return true;
        case "line":
        case "arrow":
            context.moveTo(...first);
            context.lineTo(...last);
            return true;
        default:
            context.moveTo(...first);
            if (points.length === 1) context.lineTo(first[0] + 0.01, first[1]);
            for (const p of points.slice(1)) context.lineTo(...at(p));
            return true;
    }
}

// Draws the shared drawing as the state document has it, plus the stroke
// this device is drawing right now (the hub's copy of it lags behind).
export function drawDocument(context, width, height, document, localStroke) {
    context.clearRect(0, 0, width, height);
    const board = document?.board;
    if (board === "white" || board === "dark") {
        context.fillStyle = board === "white" ? "#FFFFFF" : "#1C1F24";
        context.fillRect(0, 0, width, height);
    }
    const scale = width / 1440;
    const strokes = Array.isArray(document?.strokes) ? document.strokes : [];
    const all = localStroke ? [...strokes.filter((s) => s && s.id !== localStroke.id), localStroke] : strokes;
    context.lineCap = "round";
    context.lineJoin = "round";
    for (const stroke of all) {
        if (!stroke || typeof stroke !== "object" || stroke.tool === "laser") continue;
        const colour = /^#[0-9A-Fa-f]{6}$/.test(stroke.color ?? "") ? stroke.color : "#E5484D";
        context.globalAlpha = stroke.tool === "highlighter" ? 0.35 : 1;
        if (stroke.tool === "text" || stroke.tool === "step") {
            const p = stroke.points?.[0];
            if (!p || typeof stroke.text !== "string") continue;
            context.fillStyle = colour;
            context.font = `${Math.max(8, (stroke.fontSize ?? 32) * scale)}px system-ui, sans-serif`;
            context.fillText(stroke.text, p.x * width, p.y * height);
            continue;
        }
        context.strokeStyle = colour;
        context.lineWidth = Math.max(1, (Number(stroke.width) || 4) * scale);
        if (strokePath(context, stroke, width, height)) context.stroke();
    }
    context.globalAlpha = 1;
}

// ------------------------------------------------------------------ the page

function $(id) { return document.getElementById(id); }

function show(screen) {
    for (const name of ["join", "waiting", "draw"]) $(name).hidden = name !== screen;
}

async function start() {
    const storage = makeStorage(globalThis.localStorage);
    const launch = launchFrom(location.href, window);
    const status = $("status");
    const say = (text) => {
        if (status.textContent !== text) status.textContent = text;
    };

    if (launch.kind === "none" || launch.kind === "broken") {
        show("waiting");
        $("waiting-title").textContent = "Not connected";
        $("waiting-text").textContent = launch.kind === "none" ? sentences.noLink : sentences.badLink;
        return;
    }

    let transport;
    try {
        if (launch.kind === "owner")
            transport = ownerTransport(launch);
        else if (launch.kind === "plain")
            transport = plainTransport(launch);
        else
            transport = await secureTransport(launch);
    } catch (error) {
        show("waiting");
        $("waiting-title").textContent = "Not connected";
        $("waiting-text").textContent = error.message;
        return;
    }

    const device = launch.kind === "owner" ? "Computer" : "Browser";
    const identity = loadIdentity(storage, device);
    const canvas = $("canvas");
    let localStroke = null;
    let colour = storage.get("colour") ?? penColours[0].value;
    let width = Number.parseInt(storage.get("width") ?? "", 10) || penWidths[1].value;
    if (!penColours.some((c) => c.value === colour)) colour = penColours[0].value;
    if (!penWidths.some((w) => w.value === width)) width = penWidths[1].value;

    const session = new Session({transport, identity, storage, onChange: () => render()});

    function render() {
        const problem = session.problem;
        if (problem) say(problem.message);
        if (session.status === "approved") {
            if (!problem) say(admissionMessage("approved"));
            show("draw");
            // A page on the any-browser link knows it sends in the clear
            // before its first drawing arrives.
            $("plain-note").hidden = launch.kind !== "plain" && session.document?.plain !== true;
            paint();
            return;
        }
        if (session.status === "nameRequired" && !problem) {
            show("join");
            say(admissionMessage("nameRequired"));
            return;
        }
        show("waiting");
        $("waiting-title").textContent = session.status === "pending" ? "Almost there" : "Not drawing";
        $("waiting-text").textContent = problem ? problem.message : admissionMessage(session.status);
        const code = session.status === "pending" ? session.pairingCode : "";
        $("code-block").hidden = code === "";
        $("code").textContent = code;
        $("join-again").hidden =
            !["denied", "disconnected", "full"].includes(session.status) || problem?.final === true;
        if (!problem) say(admissionMessage(session.status));
    }

    // Canvas: the drawing area keeps the presenter's screen proportions.
    function layout() {
        const aspect = Number(session.document?.aspect);
        const ratio = Number.isFinite(aspect) && aspect > 0.2 && aspect < 5 ? aspect : 1.6;
        const stage = $("stage");
        const maxWidth = stage.clientWidth;
        const maxHeight = Math.max(160, window.innerHeight - stage.getBoundingClientRect().top - 16);
        const cssWidth = Math.min(maxWidth, maxHeight * ratio);
        const cssHeight = cssWidth / ratio;
        const dpr = window.devicePixelRatio || 1;
        canvas.style.width = `${cssWidth}px`;
        canvas.style.height = `${cssHeight}px`;
        if (canvas.width !== Math.round(cssWidth * dpr) || canvas.height !== Math.round(cssHeight * dpr)) {
            canvas.width = Math.round(cssWidth * dpr);
            canvas.height = Math.round(cssHeight * dpr);
        }
    }
    function paint() {
        layout();
        const context = canvas.getContext("2d");
        const dpr = window.devicePixelRatio || 1;
        context.setTransform(dpr, 0, 0, dpr, 0, 0);
        drawDocument(context, canvas.width / dpr, canvas.height / dpr, session.document, localStroke?.stroke);
    }
    window.addEventListener("resize", () => session.status === "approved" && paint());

    // Pen tools.
    const colourGroup = $("colours");
    for (const c of penColours) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "swatch";
        button.style.setProperty("--swatch", c.value);
        button.setAttribute("aria-label", c.name);
        button.setAttribute("aria-pressed", String(c.value === colour));
        button.addEventListener("click", () => {
            colour = c.value;
            storage.set("colour", colour);
            for (const other of colourGroup.children) other.setAttribute("aria-pressed", String(other === button));
        });
        colourGroup.append(button);
    }
    const widthChoice = $("width");
    for (const w of penWidths) {
        const option = document.createElement("option");
        option.value = String(w.value);
        option.textContent = w.name;
        option.selected = w.value === width;
        widthChoice.append(option);
    }
    widthChoice.addEventListener("change", () => {
        width = Number.parseInt(widthChoice.value, 10);
        storage.set("width", String(width));
    });

    // Sending: a short pause gathers points into one request.
    let sendTimer = 0;
    function scheduleSend() {
        if (sendTimer) return;
        sendTimer = setTimeout(async () => {
            sendTimer = 0;
            localStroke?.flush();
            await session.send();
            if (session.queue.pending.length > 0) scheduleSend();
        }, 40);
    }
    const act = (kind) => {
        if (session.status !== "approved") return;
        session.add({kind});
        scheduleSend();
    };
    $("undo").addEventListener("click", () => act("undo"));
    $("clear").addEventListener("click", () => act("clear"));
    if (launch.kind === "owner") installShortcuts(document, {undo: () => act("undo")});

    let strokeCount = 0;
    const pointFrom = (event) => {
        const box = canvas.getBoundingClientRect();
        const clamp = (v) => Math.min(1, Math.max(0, v));
        const pressure = event.pointerType === "pen" && event.pressure > 0 ? event.pressure : 1;
        return {
            x: clamp((event.clientX - box.left) / box.width),
            y: clamp((event.clientY - box.top) / box.height),
            pressure
        };
    };
    canvas.addEventListener("pointerdown", (event) => {
        if (session.status !== "approved" || localStroke || !event.isPrimary) return;
        canvas.setPointerCapture(event.pointerId);
        event.preventDefault();
        strokeCount += 1;
        const id = `${identity.client}-${Date.now().toString(36)}-${strokeCount}`;
        localStroke = new PenStroke(session, id, colour, width, pointFrom(event));
        localStroke.pointerId = event.pointerId;
        scheduleSend();
        paint();
    });
    canvas.addEventListener("pointermove", (event) => {
        if (!localStroke || event.pointerId !== localStroke.pointerId) return;
        const samples = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
        for (const sample of samples.length ? samples : [event]) localStroke.move(pointFrom(sample));
        scheduleSend();
        paint();
    });
    const finish = (event) => {
        if (!localStroke || event.pointerId !== localStroke.pointerId) return;
        localStroke.end();
        localStroke = null;
        scheduleSend();
    };
    canvas.addEventListener("pointerup", finish);
    canvas.addEventListener("pointercancel", finish);

    // Joining.
    const nameField = $("name");
    nameField.value = identity.name;
    $("join-form").addEventListener("submit", async (event) => {
        event.preventDefault();
        const name = nameField.value.trim();
        if (!name) {
            nameField.focus();
            return;
        }
        storage.set("name", name);
        await session.join(name);
        schedulePoll(0);
    });
    $("join-again").addEventListener("click", async () => {
        await session.join();
        schedulePoll(0);
    });

    // Following the hub: the state while drawing, the admission while waiting.
    let pollTimer = 0;
    function schedulePoll(delay) {
        clearTimeout(pollTimer);
        pollTimer = setTimeout(poll, delay);
    }
    async function poll() {
        if (session.problem?.final) return;
        if (session.status === "nameRequired" && !session.joined) return;
        if (["denied", "disconnected"].includes(session.status)) return;
        if (!session.sending) await session.follow();
        const quick = session.status === "approved" && !session.problem;
        schedulePoll(quick ? 500 : 2000);
    }

    // The owner needs no name: the hub calls the presenter's own window "You".
    if (launch.kind === "owner" || identity.name) {
        await session.join(identity.name || "You");
        schedulePoll(0);
    } else {
        render();
        nameField.focus();
    }
}

if (typeof document !== "undefined" && document.getElementById("canvas")) {
    start();
}
