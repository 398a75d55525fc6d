// The drawing controller: join, wait for the presenter, draw with the pen,
// undo and clear, and show the shared drawing. The logic is kept apart from
// the document so that it can run, and be tested, without a browser.

import {LANClient, LANError} from "./secure-lan.js";
import {installShortcuts, nativeSession} from "./native-controls.js";

export const productPort = "49217";
// The hub reads at most this many commands from one request.
export const batchLimit = 256;

// ---------------------------------------------------------------- strings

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
    offline: "This device is offline. Join the same Wi-Fi as the presenter; Vellora keeps trying.",
    noLink: "Open this page by scanning the code on the presenter's screen in Vellora → Connections.",
    badLink: "This link is damaged. Scan the code on the presenter's screen again.",
    unexpected: "Something went wrong talking to the presenter's computer. Reload this page to try again.",
    noSecureBrowser:
        "This browser can't make the encrypted connection. Open the link in a current browser, or ask the presenter for the Let any browser draw code.",
    imageTooLarge: "That picture is too large to send. Choose one smaller than 20 MB.",
    imageUnreadable: "This browser can't open that picture. Choose a PNG or JPEG image.",
    plainNote: "This browser draws without encryption, so people on the same network could see what it sends.",
    joinTitle: "Draw on the presenter's screen",
    nameLabel: "Your name",
    nameHint: "The presenter sees this name when you ask to join.",
    join: "Join",
    joinAgain: "Join again",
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
    const sentence = body && typeof body.error === "string" ? body.error : strings.unexpected;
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

// A request that hangs (a network that is gone without a word) counts as
// unreachable after a while instead of freezing the page's follow-up.
function patience() { return typeof AbortSignal.timeout === "function" ? AbortSignal.timeout(10_000) : undefined; }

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
                signal: patience(),
            });
        } catch (error) {
            throw new TransportError(strings.unreachable, {code: "network"});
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
                throw new TransportError(strings.unreachable, {code: "network"});
            throw new TransportError(strings.unexpected);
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
        throw new TransportError(strings.noSecureBrowser, {final: true});
    let client;
    try {
        client = await LANClient.create(launch.hostKey);
    } catch (error) {
        throw new TransportError(strings.badLink, {final: true});
    }
    const patient = (url, init) => fetcher(url, {...init, signal: patience()});
    return new SecureTransport(launch, client, patient);
}

// ------------------------------------------------------------------ events

// Commands waiting for the hub's acknowledgement. Ids keep rising for the
// life of a client id, reloads included, because the hub skips every id at
// or below the last one it took from that client.
export class EventQueue {
    constructor(firstId) {
        this.nextId = firstId;
        this.pending = [];
        this.acknowledged = 0;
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
        this.acknowledged = Math.max(this.acknowledged, ack);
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
        // The hub has answered this page at least once: a failure after that
        // is the computer's program gone, not a network never reached.
        this.answered = false;
        // What the device already has, so the hub leaves the Live view frame
        // and the placed image's data out of the next answers; they can be
        // megabytes at every poll.
        this.previewRevision = -1;
        this.knownImage = undefined;
        this.frame = null;
        this.imageSource = null;
        this.queue = new EventQueue(firstEventId(storage));
        // Moves that only matter in their latest form (the spotlight, a
        // dragged picture): one per key waits and is replaced until it goes.
        this.latest = new Map();
        this.sending = false;
        this.joined = false;
    }

    get pairingCode() { return this.transport.pairingCode ?? ""; }

    // The acknowledged event id: what the hub has taken from this device.
    get acknowledged() { return this.queue.acknowledged; }

    // Runs one exchange; a failure becomes `problem` instead of a throw.
    async guarded(exchange) {
        try {
            const answer = await exchange();
            this.problem = null;
            this.answered = true;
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
            // The frame and the picture come only when they changed; an
            // answer without them means "as before".
            if ("preview" in answer) this.frame = typeof answer.preview === "string" ? answer.preview : null;
            if (answer.previewEnabled === false) this.frame = null;
            const placed = typeof answer.image?.id === "string" ? answer.image.id : undefined;
            if (typeof answer.imageSource === "string" && placed !== undefined)
                this.imageSource = {id: placed, source: answer.imageSource};
            if (placed === undefined) this.imageSource = null;
            // Only a picture that arrived counts as known, so one the hub could
            // not read this time is asked for again.
            this.knownImage = this.imageSource?.id === placed ? placed : undefined;
            if (answer.resetInput === true) {
                this.queue.reset();
                this.latest.clear();
            } else if (Number.isSafeInteger(answer.ack)) {
                this.queue.acknowledge(answer.ack);
            }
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
    async follow() {
        if (this.rejoins) return this.join();
        if (this.status === "pending" && this.joined) return this.ask();
        await this.refresh();
        // Told just now that it is unknown: it asks again at once rather
        // than a poll later.
        if (this.rejoins) await this.join();
    }

    get rejoins() { return this.status === "nameRequired" && this.joined && Boolean(this.identity.name); }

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

    // Keeps `command` as the one waiting move of its `key`.
    replace(key, command) { this.latest.set(key, command); }

    get waiting() { return this.queue.pending.length > 0 || this.latest.size > 0; }

    // Sends what is waiting, one request at a time so ids reach the hub in
    // order. Returns false when nothing was sent.
    async send() {
        if (this.sending) return false;
        for (const command of this.latest.values()) this.queue.add(command);
        this.latest.clear();
        if (this.queue.pending.length === 0) return false;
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

// ------------------------------------------------------------------- tools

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
// those the computer's table describes and this page knows how to show.
export function offeredTools(document, plain) {
    const toolbar = Array.isArray(document?.toolbar) ? document.toolbar : ["pen"];
    const features = Array.isArray(document?.features) ? document.features : [];
    const offered = [];
    for (const id of toolbar) {
        const tool = toolRow(document, id);
        if (!tool || !Object.hasOwn(icons, id) || offered.includes(id)) continue;
        if (typeof tool.feature === "string" && !features.includes(tool.feature)) continue;
        if (tool.secure === true && (plain || document?.plain === true)) continue;
        offered.push(id);
    }
    return offered;
}

// Turns one pointer's path into "begin", "points" and "end" commands; points
// are gathered and leave at most once per flush, so a fast pen does not make
// a request per sample. A shape or an arrow is drawn from its first to its
// last point, so only the newest point of a flush goes.
export class PenStroke {
    constructor(session, id, colour, width, first, extra = {}) {
        this.session = session;
        this.stroke = {id, tool: "pen", color: colour, width, ...extra, points: [first]};
        this.latestOnly = ["rectangle", "ellipse", "line", "arrow"].includes(this.stroke.tool);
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
        const n = stroke?.tool === "step" ? Number.parseInt(stroke.text, 10) : 0;
        if (Number.isSafeInteger(n)) highest = Math.max(highest, n);
    }
    return Math.min(highest + 1, 999);
}

// ------------------------------------------------------------------ canvas

const fadeSpan = 0.6;
const laserFade = 0.45;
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
        if (stroke.tool === "laser") {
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
        if (points.length === 0 || stroke.tool === "laser") continue;
        const near = reach + ((Number(stroke.width) || 5) * s * (stroke.tool === "highlighter" ? 3 : 1)) / 2;
        if (stroke.tool === "text") {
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
        if (stroke.tool === "rectangle" || stroke.tool === "ellipse") {
            const [a, b] = [points[0], points[points.length - 1]];
            path = [a, [b[0], a[1]], b, [a[0], b[1]], a];
        } else if (stroke.tool === "line" || stroke.tool === "arrow" || stroke.tool === "step") {
            path = stroke.tool === "step" ? [points[points.length - 1]] : [points[0], points[points.length - 1]];
        }
        for (let j = 0; j < path.length; j++) {
            const a = path[j];
            const b = path[Math.min(j + 1, path.length - 1)];
            const dx = b[0] - a[0];
            const dy = b[1] - a[1];
            const t =
                dx || dy ? Math.min(1, Math.max(0, ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy))) : 0;
            const stepReach = stroke.tool === "step" ? near + 20 * s : near;
            if (Math.hypot(x - (a[0] + t * dx), y - (a[1] + t * dy)) <= stepReach) return stroke;
        }
    }
    return null;
}

// ------------------------------------------------------------------- icons

// 24-unit outline drawings, stroked in the text colour.
const icons = {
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

function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", icons[name] ?? icons.pen);
    svg.append(path);
    return svg;
}

// ------------------------------------------------------------------ the page

function $(id) { return document.getElementById(id); }

function fill(text, values) { return text.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? "")); }

function show(screen) {
    for (const name of ["join", "waiting", "draw"]) $(name).hidden = name !== screen;
}

// A button with an icon and a name; `compact` keeps the name for screen
// readers and tooltips only.
function makeButton(name, label, {pressed, compact = false, onClick} = {}) {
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
function choiceGroup(label, items, chosen, choose) {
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

function slider(label, min, max, step, value, onInput) {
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

function hint(text) {
    const p = document.createElement("p");
    p.className = "hint";
    p.textContent = text;
    return p;
}

// A picture from the device, made small enough for the hub (it takes at
// most 4,000,000 base64 characters) and for a phone's upload: photos are
// scaled to 2048 pixels on their longer side and sent as JPEG.
async function pictureData(file) {
    if (file.size > 20_000_000) throw new Error(strings.imageTooLarge);
    const url = URL.createObjectURL(file);
    try {
        const picture = new Image();
        picture.src = url;
        await picture.decode();
        const scale = Math.min(1, 2048 / Math.max(picture.naturalWidth, picture.naturalHeight));
        const canvas = document.createElement("canvas");
        canvas.width = Math.max(1, Math.round(picture.naturalWidth * scale));
        canvas.height = Math.max(1, Math.round(picture.naturalHeight * scale));
        canvas.getContext("2d").drawImage(picture, 0, 0, canvas.width, canvas.height);
        const keepsAlpha = file.type === "image/png" && scale === 1 && file.size < 2_500_000;
        const data = canvas.toDataURL(keepsAlpha ? "image/png" : "image/jpeg", 0.86);
        return data.slice(data.indexOf(",") + 1);
    } catch (error) {
        throw new Error(strings.imageUnreadable);
    } finally {
        URL.revokeObjectURL(url);
    }
}

async function start() {
    for (const element of document.querySelectorAll("[data-s]")) element.textContent = strings[element.dataset.s];
    for (const element of document.querySelectorAll("[data-s-label]"))
        element.setAttribute("aria-label", strings[element.dataset.sLabel]);
    // Dates in the page's own language, as its sentences are.
    const pageDate =
        new Intl.DateTimeFormat(document.documentElement.lang || undefined, {dateStyle: "short", timeStyle: "short"});

    const storage = makeStorage(globalThis.localStorage);
    const launch = launchFrom(location.href, window);
    const status = $("status");
    const say = (text) => {
        if (status.textContent !== text) status.textContent = text;
    };
    const notConnected = (text) => {
        show("waiting");
        $("waiting-title").textContent = strings.notConnected;
        $("waiting-text").textContent = text;
    };

    if (launch.kind === "none" || launch.kind === "broken") {
        notConnected(launch.kind === "none" ? strings.noLink : strings.badLink);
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
        notConnected(error.message);
        return;
    }

    const device = launch.kind === "owner" ? "Computer" : "Browser";
    const identity = loadIdentity(storage, device);
    const canvas = $("canvas");
    const frame = $("frame");
    const drawSection = $("draw");
    const choice = {
        tool: storage.get("tool") ?? "pen",
        colour: storage.get("colour") ?? penColours[0].value,
        width: Number.parseInt(storage.get("width") ?? "", 10) || penWidths[1].value,
        shape: storage.get("shape") ?? "rectangle",
        textSize: Number.parseInt(storage.get("textSize") ?? "", 10) || textSizes[1].value,
        zoom: 2,
    };
    if (!penColours.some((c) => c.value === choice.colour)) choice.colour = penColours[0].value;
    if (!penWidths.some((w) => w.value === choice.width)) choice.width = penWidths[1].value;
    const plain = () => launch.kind === "plain" || session.document?.plain === true;

    const session = new Session({transport, identity, storage, onChange: () => render()});
    // What this device knows before the hub's next answer says so.
    let input = null;  // the pointer drawing right now
    const sent = [];   // strokes and erasures waiting for the hub to take them
    const trails = [];
    const ownLasers = new Set();  // shown by the local trail, not the hub's copy
    let clockOffset = 0;
    const picture = new Image();
    let pictureFor = null;

    function problemText(problem) {
        // A stale code on a page that drew before: the program started again.
        if (problem.code === "plainStale" && session.answered) return strings.newCode;
        if (problem.code !== "network") return problem.message;
        if (navigator.onLine === false) return strings.offline;
        if (!session.answered) return strings.unreachable;
        return launch.kind === "plain" ? strings.stoppedPlain : strings.stopped;
    }

    function render() {
        const problem = session.problem;
        if (problem) say(problemText(problem));
        if (session.status === "approved") {
            if (!problem) say(admissionMessage("approved"));
            show("draw");
            // A page on the any-browser link knows it sends in the clear
            // before its first drawing arrives.
            $("plain-note").hidden = !plain();
            // The controls wait while the computer does not answer, and stay
            // out of reach once this link can no longer draw at all.
            const paused = problem?.code === "network" || problem?.final === true;
            drawSection.inert = paused;
            drawSection.classList.toggle("paused", paused);
            $("paused").hidden = !paused;
            $("paused").textContent = paused ? problemText(problem) : "";
            if (paused) closeTextEditor();
            takeDocument();
            return;
        }
        if (session.status === "nameRequired" && !problem && !(session.joined && identity.name)) {
            show("join");
            say(admissionMessage("nameRequired"));
            return;
        }
        show("waiting");
        // A device that joins again by itself shows no form meanwhile.
        const rejoining = session.status === "nameRequired" && !problem;
        const title = {pending: strings.almostThere}[session.status] ??
            (rejoining ? strings.connecting : strings.notDrawing);
        $("waiting-title").textContent = title;
        $("waiting-text").textContent = problem ? problemText(problem) :
            rejoining                           ? "" :
                                                  admissionMessage(session.status);
        const code = session.status === "pending" ? session.pairingCode : "";
        $("code-block").hidden = code === "";
        $("code").textContent = code;
        $("join-again").hidden =
            !["denied", "disconnected", "full"].includes(session.status) || problem?.final === true;
        if (!problem) say(rejoining ? strings.connecting : admissionMessage(session.status));
    }

    // ---- following the document

    let shownTools = "";
    let shownOptions = "";
    function takeDocument() {
        const doc = session.document;
        if (!doc) return;
        if (Number.isFinite(doc.serverTime)) clockOffset = doc.serverTime - Date.now() / 1000;
        // What the hub has taken is in this answer; keep only the rest.
        for (let i = sent.length - 1; i >= 0; i--)
            if (!session.queue.pending.includes(sent[i].event)) sent.splice(i, 1);

        const offered = offeredTools(doc, launch.kind === "plain");
        const choosable = offered.filter((id) => toolRow(doc, id).action !== true);
        if (!choosable.includes(choice.tool)) choice.tool = choosable[0] ?? "pen";
        const toolsKey = `${offered.join()}|${choice.tool}`;
        if (toolsKey !== shownTools) {
            shownTools = toolsKey;
            buildToolbar(offered);
        }
        const optionsKey = optionsState(doc);
        if (optionsKey !== shownOptions) {
            shownOptions = optionsKey;
            buildOptions();
        }
        updateActions(doc);
        updateFrame(doc);
        const source = session.imageSource;
        if (source && source.id !== pictureFor) {
            pictureFor = source.id;
            picture.src = source.source;
        } else if (!source && pictureFor !== null) {
            pictureFor = null;
            picture.removeAttribute("src");
        }
        const display = typeof doc.display === "string" && doc.display ? ` (${doc.display})` : "";
        canvas.setAttribute("aria-label", fill(strings.canvas, {display}));
        const notice = typeof doc.notice === "string" ? doc.notice : "";
        if ($("notice").textContent !== notice) $("notice").textContent = notice;
        layout();
        requestPaint();
    }

    function updateFrame(doc) {
        const on = doc.previewEnabled === true;
        const data = session.frame;
        if (data) {
            const src = `data:image/jpeg;base64,${data}`;
            if (frame.getAttribute("src") !== src) frame.src = src;
            frame.hidden = false;
        } else {
            frame.hidden = true;
            frame.removeAttribute("src");
        }
        $("stage-box").classList.toggle("live", Boolean(data));
        const waitingText = on && !data ? strings.waitingFrame : "";
        $("frame-state").hidden = waitingText === "";
        $("frame-state").textContent = waitingText;
    }

    // ---- toolbar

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
                    act({kind: "copyScreenshot"});
                    return;
                }
                choice.tool = id;
                storage.set("tool", id);
                shownTools = "";
                shownOptions = "";
                takeDocument();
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

    function remember(name, value) {
        choice[name] = value;
        storage.set(name, String(value));
        shownOptions = "";
        takeDocument();
    }

    // What the options show for the current tool, so they are rebuilt only
    // when it changes.
    function optionsState(doc) {
        const parts = [choice.tool, choice.colour, choice.width, choice.shape, choice.textSize, choice.zoom];
        if (choice.tool === "spotlight") {
            const l = doc.spotlight ?? {};
            parts.push(l.enabled, l.shape, l.effect, l.radius);
        }
        if (choice.tool === "zoom") parts.push(doc.zoom?.scale);
        if (choice.tool === "board") parts.push(doc.board);
        if (choice.tool === "timer") parts.push(Boolean(doc.timer));
        if (choice.tool === "step") parts.push(nextStep(doc));
        if (choice.tool === "image") parts.push(JSON.stringify([doc.library, doc.image?.id, doc.image?.zoom]));
        return parts.join("|");
    }

    function colourAndWidth(options) {
        const colours = penColours.map((c) => ({value: c.value, label: strings.colours[c.name], swatch: c.value}));
        options.append(choiceGroup(strings.colour, colours, choice.colour, (v) => remember("colour", v)));
        const widths = penWidths.map((w) => ({value: w.value, label: strings.widths[w.name]}));
        options.append(choiceGroup(strings.width, widths, choice.width, (v) => remember("width", v)));
    }

    function buildOptions() {
        const doc = session.document ?? {};
        const options = $("options");
        const focusedLabel = document.activeElement?.closest?.("#options") ?
            document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent :
            null;
        options.replaceChildren();
        switch (choice.tool) {
            case "pen":
            case "highlighter":
            case "arrow":
            case "laser":
                colourAndWidth(options);
                break;
            case "shapes": {
                const shapes = strokeKinds(doc, "shapes").map((v) => ({value: v, label: strings.shapes[v] ?? v}));
                options.append(choiceGroup(strings.shape, shapes, choice.shape, (v) => remember("shape", v)));
                colourAndWidth(options);
                break;
            }
            case "step":
                options.append(hint(fill(strings.stepHint, {n: nextStep(doc)})));
                colourAndWidth(options);
                break;
            case "text": {
                const sizes = textSizes.map((t) => ({value: t.value, label: strings.textSizes[t.name]}));
                options.append(choiceGroup(strings.textSize, sizes, choice.textSize, (v) => remember("textSize", v)));
                const colours =
                    penColours.map((c) => ({value: c.value, label: strings.colours[c.name], swatch: c.value}));
                options.append(choiceGroup(strings.colour, colours, choice.colour, (v) => remember("colour", v)));
                options.append(hint(strings.textHint));
                break;
            }
            case "eraser":
                options.append(hint(strings.eraserHint));
                break;
            case "spotlight": {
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
                break;
            }
            case "zoom": {
                const levels = zoomLevels.map((v) => ({value: v, label: `${v}×`}));
                const scale = Number(doc.zoom?.scale) || 1;
                options.append(choiceGroup(strings.zoomLevel, levels, scale, (v) => {
                    choice.zoom = v;
                    act({kind: "screenZoom", value: v, x: doc.zoom?.x ?? 0.5, y: doc.zoom?.y ?? 0.5});
                }));
                options.append(hint(strings.zoomHint));
                break;
            }
            case "board": {
                const boards = ["off", "white", "dark"].map((v) => ({value: v, label: strings.boards[v]}));
                options.append(
                    choiceGroup(strings.boardChoice, boards, doc.board || "off", (v) => act({kind: "board", name: v})));
                break;
            }
            case "timer": {
                const presets = timerMinutes.map((m) => ({value: m, label: fill(strings.minutes, {n: m})}));
                options.append(choiceGroup(
                    strings.timerStart, presets, null, (m) => act({kind: "timer", enabled: true, value: m * 60})));
                if (doc.timer)
                    options.append(
                        makeButton("clear", strings.timerStop, {onClick: () => act({kind: "timer", enabled: false})}));
                options.append(hint(strings.timerHint));
                break;
            }
            case "image":
                imageOptions(options, doc);
                break;
        }
        if (focusedLabel) {
            const again = [...options.querySelectorAll("button, input, select")].find(
                (e) => (e.getAttribute("aria-label") ?? e.textContent) === focusedLabel);
            again?.focus();
        }
    }

    function imageOptions(options, doc) {
        const file = document.createElement("input");
        Object.assign(file, {type: "file", accept: "image/*", hidden: true});
        file.addEventListener("change", async () => {
            const chosen = file.files?.[0];
            if (!chosen) return;
            say(strings.sending);
            try {
                const imageData = await pictureData(chosen);
                act({kind: "importImage", imageData, name: chosen.name.replace(/\.[^.]*$/, "") || undefined});
            } catch (error) {
                say(error.message);
            }
        });
        options.append(file, makeButton("add", strings.importImage, {onClick: () => file.click()}));
        const library = Array.isArray(doc.library) ? doc.library : [];
        if (library.length > 0) {
            const wrap = document.createElement("label");
            wrap.className = "slider";
            const span = document.createElement("span");
            span.textContent = strings.library;
            const list = document.createElement("select");
            for (const entry of library) {
                const option = document.createElement("option");
                option.value = entry.id;
                option.textContent = entry.name;
                option.selected = entry.id === doc.image?.id;
                list.append(option);
            }
            wrap.append(span, list);
            options.append(wrap, makeButton(null, strings.showImage, {
                               onClick: () => list.value && act({kind: "showImage", imageID: list.value}),
                           }));
        } else {
            options.append(hint(strings.noLibrary));
        }
        if (doc.image) {
            options.append(slider(strings.size, 0.1, 4, 0.05, Number(doc.image.zoom) || 1, (v) => {
                session.replace("image-transform", {kind: "imageTransform", value: v});
                sendSoon();
            }));
            options.append(slider(strings.rotation, -180, 180, 1, Number(doc.image.rotation) || 0, (v) => {
                session.replace("image-rotation", {kind: "imageTransform", rotation: v});
                sendSoon();
            }));
            options.append(makeButton(null, strings.hideImage, {onClick: () => act({kind: "hideImage"})}));
            options.append(hint(strings.imageHint));
        }
        // Named here, so the date reads as the rest of the page does.
        const dated = (prefix) => `${prefix} ${pageDate.format(new Date())}`;
        options.append(makeButton(
            null, strings.saveImage, {onClick: () => act({kind: "saveImage", name: dated(strings.savedDrawing)})}));
        options.append(makeButton(
            null, strings.saveProject, {onClick: () => act({kind: "saveProject", name: dated(strings.savedProject)})}));
    }

    // ---- actions

    const actions = {
        undo: makeButton("undo", strings.undo, {onClick: () => act({kind: "undo"})}),
        redo: makeButton("redo", strings.redo, {onClick: () => act({kind: "redo"})}),
        clear: makeButton("clear", strings.clear, {onClick: () => act({kind: "clear"})}),
        visible: makeButton("visible", strings.hideDrawings, {
            onClick: () => act({kind: "visibility", enabled: session.document?.visible === false}),
        }),
        live: makeButton("live", strings.liveView, {
            pressed: false,
            onClick: () => act({kind: "preview", enabled: session.document?.previewEnabled !== true}),
        }),
        previous: makeButton("previous", strings.previousSlide, {onClick: () => slide("slidePrevious")}),
        next: makeButton("next", strings.nextSlide, {onClick: () => slide("slideNext")}),
    };
    // The canvas window's Edit keys click these, so the page's own rules
    // (typing in a field, an open dialog) apply to them too.
    for (const name of ["undo", "redo", "clear"]) actions[name].id = name;
    const quality = document.createElement("select");
    quality.setAttribute("aria-label", strings.quality);
    for (const name of ["smooth", "detail"]) quality.append(new Option(strings.qualities[name], name));
    quality.addEventListener("change", () => act({kind: "previewQuality", name: quality.value}));
    const slidesStatus = document.createElement("span");
    slidesStatus.className = "slides-status";
    const liveGroup = document.createElement("span");
    liveGroup.className = "group";
    liveGroup.append(actions.live, quality);
    const slidesGroup = document.createElement("span");
    slidesGroup.className = "group";
    slidesGroup.append(actions.previous, actions.next, slidesStatus);
    $("actions").append(actions.undo, actions.redo, actions.clear, actions.visible, liveGroup, slidesGroup);

    let slidesOffered = false;
    function updateActions(doc) {
        const visible = doc.visible !== false;
        actions.visible.setAttribute("aria-pressed", String(!visible));
        actions.visible.querySelector("span").textContent = visible ? strings.hideDrawings : strings.showDrawings;
        actions.live.setAttribute("aria-pressed", String(doc.previewEnabled === true));
        quality.hidden = doc.previewEnabled !== true;
        if (doc.previewQuality === "smooth" || doc.previewQuality === "detail") quality.value = doc.previewQuality;
        const slides = doc.slides ?? {};
        const live = slides.enabled === true && slides.ready === true;
        // Once the remote has been offered here, its sentence stays while it
        // is on, so a step the computer could not make says why.
        slidesOffered = slides.enabled === true && (slidesOffered || live);
        actions.previous.hidden = !live;
        actions.next.hidden = !live;
        slidesStatus.hidden = !slidesOffered;
        slidesStatus.textContent = slidesOffered && typeof slides.status === "string" ? slides.status : "";
    }

    // The hub takes a step only for the slideshow it announced and checks
    // the time the tap was made against this device's clock.
    function slide(kind) {
        const session_ = session.document?.slides?.session;
        act({kind, name: typeof session_ === "string" ? session_ : "", value: Date.now() / 1000});
    }

    // ---- sending

    // Input goes at once when the line is free; while a request is out,
    // whatever gathers meanwhile goes in the next one, so a fast hand makes
    // a request per round trip, not per sample.
    let sendTimer = 0;
    async function sendNow() {
        clearTimeout(sendTimer);
        sendTimer = 0;
        if (session.sending) return;
        input?.flush?.();
        const didSend = await session.send();
        if (didSend) render();
        if (session.waiting || input?.waiting?.length) sendSoon();
    }
    function sendSoon(delay = 30) {
        if (!sendTimer) sendTimer = setTimeout(sendNow, delay);
    }
    function act(command) {
        if (session.status !== "approved") return;
        session.add(command);
        sendNow();
    }
    if (launch.kind === "owner") {
        installShortcuts(document, {undo: () => act({kind: "undo"}), redo: () => act({kind: "redo"})});
    }

    // ---- canvas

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
        if (input?.stroke && input.stroke.tool !== "laser") local.push(input.stroke);
        const hidden = new Set([...ownLasers, ...sent.filter((e) => e.erased).map((e) => e.erased)]);
        if (input?.erased)
            for (const id of input.erased) hidden.add(id);
        const now = Date.now() / 1000 + clockOffset;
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
            if (tool === "laser") {
                trails.push({colour: choice.colour, width: choice.width, points: []});
                ownLasers.add(stroke.stroke.id);
            }
            const trail = tool === "laser" ? trails[trails.length - 1] : null;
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
                    if (tool !== "laser") sent.push({event, stroke: stroke.stroke});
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
            const texts = (session.document?.strokes ?? []).filter((t) => t.tool === "text");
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
        if (choice.tool === "image" && event.pointerType === "touch") touches.set(event.pointerId, pointFrom(event));
        const placed = session.document?.image;
        if (touches.size === 2 && placed && spread() > 0) {
            pinch = {spread: spread(), zoom: Number(placed.zoom) || 1};
            input = null;
            return;
        }
        if (session.status !== "approved" || input || !event.isPrimary) return;
        if (event.pointerType === "pen") penSeen = event.timeStamp;
        if (event.pointerType === "touch" && event.timeStamp - penSeen < 1500) return;
        event.preventDefault();
        closeTextEditor();
        const started = begin(pointFrom(event));
        // The first record leaves now, in this very event.
        sendNow();
        if (!started) return;
        canvas.setPointerCapture(event.pointerId);
        input = started;
        input.pointerId = event.pointerId;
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
        if (!input || event.pointerId !== input.pointerId) return;
        const samples = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
        for (const sample of samples.length ? samples : [event]) input.move(pointFrom(sample));
        sendSoon();
        requestPaint();
    });
    const finish = (event) => {
        touches.delete(event.pointerId);
        if (touches.size < 2) pinch = null;
        if (!input || event.pointerId !== input.pointerId) return;
        input.end();
        input = null;
        sendNow();
        requestPaint();
    };
    canvas.addEventListener("pointerup", finish);
    canvas.addEventListener("pointercancel", finish);
    // Keyboard: Enter places a step or a text in the middle of the canvas.
    canvas.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || !["step", "text"].includes(choice.tool)) return;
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

    // ---- joining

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
    // Live view is followed more closely, so its picture keeps up.
    let pollTimer = 0;
    function schedulePoll(delay) {
        clearTimeout(pollTimer);
        pollTimer = setTimeout(poll, delay);
    }
    async function poll() {
        if (session.problem?.final) return;
        if (session.status === "nameRequired" && !session.joined) return;
        if (["denied", "disconnected"].includes(session.status)) return;
        // While a hand draws, the answers to its events carry the drawing.
        if (!session.sending && !input) await session.follow();
        const quick = session.status === "approved" && !session.problem;
        schedulePoll(!quick ? 2000 : session.document?.previewEnabled ? 250 : 500);
    }
    window.addEventListener("online", () => schedulePoll(0));
    window.addEventListener("offline", render);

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
