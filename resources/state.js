// What this device knows of the shared drawing: the events waiting to go, the
// session with the computer (joining, sending, following the state
// document) and the device's stored identity.

import {strings} from "./strings.js";
import {isHex, TransportError} from "./transport.js";

// The hub reads at most this many commands from one request.
export const batchLimit = 256;

// A lone command refused this many times for its pace never goes whole over
// this link.
const loneRefusals = 3;
// A batch weighs (in characters of JSON) at most what the link was seen to
// carry in this long. The hub gives up a stroke whose input stopped for four
// seconds, so on a slow link a stroke split between two batches must not wait
// longer than that for its second.
const budgetSeconds = 2;
// The first budget, about two seconds of a phone's poor Wi-Fi, and the least.
const firstBudget = 32_000;
const leastBudget = 4_000;

// How much of a request `events` make, in characters of their JSON. A
// command is measured once: a picture's can be megabytes.
const measured = new WeakMap();
function sizeOf(events) {
    let size = 0;
    for (const event of events) {
        if (!measured.has(event)) measured.set(event, JSON.stringify(event).length + 1);
        size += measured.get(event);
    }
    return size;
}

// Why the computer never read a batch, when a smaller one could get past:
// "slow" when its body came too slowly for the time a request has (408),
// "large" when it was longer than the computer takes (413, or 400 for its
// length), "cut" when the connection ended with no answer at all, which a
// body cut off for its pace can look like too.
export function refusalOf(problem) {
    if (problem?.code === "network") return "cut";
    if (problem?.status === 408) return "slow";
    if (problem?.status === 413 || (problem?.status === 400 && problem.message === "Bad content length"))
        return "large";
    return "";
}

// Commands waiting for the hub's acknowledgement. Ids keep rising for the
// life of a client id, reloads included, because the hub skips every id at
// or below the last one it took from that client.
export class EventQueue {
    constructor(firstId) {
        this.nextId = firstId;
        this.pending = [];
        this.acknowledged = 0;
        // The most a batch may weigh (JSON characters), after what the link
        // was seen to carry, and whether the last batch left commands waiting
        // (held to the budget or to what the hub reads).
        this.budget = firstBudget;
        this.heldToBudget = false;
        this.loneRefused = 0;
    }

    add(command) {
        const event = {id: this.nextId, ...command};
        this.nextId += 1;
        this.pending.push(event);
        return event;
    }

    // The next batch: as many waiting commands as the hub reads and the
    // budget allows, and at least one. One that leaves commands waiting ends
    // between strokes where it can, so that no stroke waits at the hub for a
    // batch still to come.
    batch() {
        const most = Math.min(this.pending.length, batchLimit);
        let size = 0;
        let count = 0;
        while (count < most) {
            size += sizeOf([this.pending[count]]);
            if (count > 0 && size > this.budget) break;
            count += 1;
        }
        this.heldToBudget = count < this.pending.length;
        if (!this.heldToBudget) return this.pending.slice(0, count);
        let open = false;
        let lastClosed = 0;
        for (let i = 0; i < count; i++) {
            const kind = this.pending[i].kind;
            if (kind === "begin") open = true;
            if (kind === "end" || kind === "cancel") open = false;
            if (!open) lastClosed = i + 1;
        }
        return this.pending.slice(0, lastClosed > 0 ? lastClosed : count);
    }

    // `sent`, the last batch, reached the hub in `seconds`. A batch that left
    // commands waiting shows what the link carries now, and the budget
    // follows it up or down; one that took them all only shows that it
    // carries at least that much.
    carried(sent, seconds) {
        this.loneRefused = 0;
        if (sent.length === 0) return;
        const seen = Math.floor((sizeOf(sent) / Math.max(seconds, 0.01)) * budgetSeconds);
        this.budget = Math.max(leastBudget, this.heldToBudget ? seen : Math.max(this.budget, seen));
    }

    // `sent` was refused or cut off unread (`why` from refusalOf): the same
    // commands go again in pieces of a quarter of its weight, a first guess at
    // what the link carries in two seconds when a whole batch did not arrive
    // in the eight a request has; the answers that follow measure it. A lone
    // command too large for the computer, or refused for its pace again and
    // again, can never go: it is dropped, so that what comes after it still
    // goes, and returned. A lone command cut off keeps its place: the network
    // may simply be gone for a while.
    refused(sent, why) {
        if (sent.length === 0 || !why) return null;
        if (sent.length > 1) {
            this.budget = Math.max(1, Math.floor(sizeOf(sent) / 4));
            this.loneRefused = 0;
            return null;
        }
        this.budget = Math.min(this.budget, sizeOf(sent));
        if (why === "slow") this.loneRefused += 1;
        if (why !== "large" && this.loneRefused < loneRefusals) return null;
        this.loneRefused = 0;
        this.pending = this.pending.filter((event) => event !== sent[0]);
        return sent[0];
    }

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
        // The committed strokes this page holds and the name the computer gave
        // them: every request says it, and the answer carries only what
        // changed since instead of every stroke on the board again.
        this.strokes = {name: "", committed: []};
        // The tool of each stroke begun here and not yet seen through, so a
        // stroke the computer took the end of but dropped is noticed.
        this.begun = new Map();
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
            // A poll that made way for a batch: the batch's answer brings the news.
            if (error.code === "yielded") return;
            this.problem = error;
            this.onChange(this);
        }
    }

    take(answer) {
        if (isStateDocument(answer) || answer?.admission === "approved") this.storage.set(this.approvalKey, "yes");
        if (isStateDocument(answer)) answer = this.withStrokes(answer);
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

    // The answer with its whole strokes: those it carries, or the committed
    // ones rebuilt from the edits it gives from what this page holds, then
    // those in progress. An answer whose edits this page cannot follow is
    // set aside (null) and the next request asks for every stroke.
    withStrokes(answer) {
        const since = answer.strokesSince;
        const named = typeof answer.strokesName === "string" ? answer.strokesName : "";
        if (!Array.isArray(answer.strokes)) {
            this.strokes = {name: "", committed: []};
            return answer;
        }
        if (since === undefined) {
            const inProgress = Array.isArray(answer.drafts) ? answer.drafts.length : 0;
            const committed = answer.strokes.slice(0, Math.max(0, answer.strokes.length - inProgress));
            this.strokes = {name: named, committed};
            return answer;
        }
        let committed = null;
        if (named !== "" && named === this.strokes.name) {
            // The same strokes again (an unchanged answer, as it was held).
            committed = this.strokes.committed;
        } else if (since && since.from === this.strokes.name && Array.isArray(since.edits)) {
            committed = rebuilt(this.strokes.committed, since.edits);
        }
        if (committed === null) {
            this.strokes = {name: "", committed: []};
            // Nor may the transport answer for the document it came in.
            this.transport.forget?.();
            return null;
        }
        this.strokes = {name: named, committed};
        const whole = {...answer, strokes: committed.concat(answer.strokes)};
        delete whole.strokesSince;
        return whole;
    }

    join(name, {wait = false} = {}) {
        if (typeof name === "string") this.identity.name = name;
        this.joined = true;
        const returning = this.storage.get(this.approvalKey) === "yes";
        return this.guarded(() => this.transport.admit(this.identity, returning, {wait}));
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
        await this.join(undefined, {wait: true});
        if (this.status === "approved" && !isStateDocument(this.document)) await this.refresh();
    }

    refresh() {
        return this.guarded(
            () => this.transport.state(
                this.identity, {preview: this.previewRevision, image: this.knownImage, strokes: this.strokes.name}));
    }

    add(command) {
        if (command.kind === "begin" && typeof command.stroke?.id === "string")
            this.begun.set(command.stroke.id, command.stroke.tool);
        return this.queue.add(command);
    }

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
            const events = this.queue.batch();
            const batch = {events, knownPreview: this.previewRevision, knownStrokes: this.strokes.name};
            if (this.knownImage !== undefined) batch.knownImage = this.knownImage;
            if (this.instance) batch.instance = this.instance;
            const began = Date.now();
            await this.guarded(() => this.transport.events(this.identity, batch));
            if (!this.problem) {
                this.queue.carried(events, (Date.now() - began) / 1000);
                this.noticeDropped(events);
            } else {
                this.resendSmaller(events);
            }
        } finally {
            this.sending = false;
        }
        return true;
    }

    // Strokes this batch ended that the computer took yet does not hold: it
    // gave them up because their points came too late (a link too slow for
    // the drawing). The person drawing is told, as for any change left out.
    noticeDropped(events) {
        const ended = [];
        for (const event of events) {
            if (event.kind !== "end" || !this.begun.has(event.strokeID)) continue;
            // A laser's trail is never kept.
            if (this.begun.get(event.strokeID) !== "laser") ended.push(event.strokeID);
            this.begun.delete(event.strokeID);
        }
        // What the batch itself takes away is no loss.
        const takesAway = events.some((event) => ["undo", "clear", "erase", "cancel"].includes(event.kind));
        const strokes = this.document?.strokes;
        if (takesAway || ended.length === 0 || !Array.isArray(strokes) || this.acknowledged < events.at(-1).id) return;
        const held = new Set(strokes.map((stroke) => stroke?.id));
        if (ended.every((id) => held.has(id))) return;
        this.problem = new TransportError(strings.tooSlowToSend, {code: "leftOut"});
        this.onChange(this);
    }

    // A batch the computer never read goes again in smaller pieces at once.
    // Its refusal is no news to the person drawing unless a command had to be
    // left out; a cut connection still reads as the computer out of reach
    // until an answer comes.
    resendSmaller(events) {
        const why = refusalOf(this.problem);
        const dropped = this.queue.refused(events, why);
        if (dropped) {
            this.problem = new TransportError(strings.tooSlowToSend, {code: "leftOut"});
        } else if (why === "slow" || why === "large") {
            this.problem = null;
        } else {
            return;
        }
        this.onChange(this);
    }
}

// The committed strokes from `held` and `edits`: each edit is a run of the
// held list ([first, count]) or a stroke the page lacked. Null when an edit
// names strokes the page does not hold.
function rebuilt(held, edits) {
    const out = [];
    for (const edit of edits) {
        if (Array.isArray(edit)) {
            const [first, count] = edit;
            if (!Number.isSafeInteger(first) || !Number.isSafeInteger(count) || first < 0 || count < 1 ||
                first + count > held.length)
                return null;
            for (let i = first; i < first + count; i++) out.push(held[i]);
        } else if (edit && typeof edit === "object") {
            out.push(edit);
        } else {
            return null;
        }
    }
    return out;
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

// The hub keeps this many characters of a name, counting what a reader sees
// as one (a letter with its marks, a flag, an emoji joined of several).
export const nameLimit = 40;

const clusterSegmenter = typeof Intl === "object" && typeof Intl.Segmenter === "function" ?
    new Intl.Segmenter(undefined, {granularity: "grapheme"}) : null;
// Without Intl.Segmenter: a code point with the marks, skin tones and tags
// that ride on it and whatever joins on with U+200D; a flag's two letters; a
// line break of two. Close enough to the rules for the names people write.
const riding = "\\p{M}\\u{1F3FB}-\\u{1F3FF}\\u{E0020}-\\u{E007F}";
const clusterPattern =
    new RegExp(`\\p{Regional_Indicator}{2}|\\r\\n|[^][${riding}]*(?:\\u200D[^][${riding}]*)*`, "gu");

// The text's user-perceived characters, in order.
export function characters(text, segmenter = clusterSegmenter) {
    if (segmenter) return Array.from(segmenter.segment(text), (s) => s.segment);
    return text.match(clusterPattern) ?? [];
}

// At most `limit` characters of the text, never cutting into one.
export function firstCharacters(text, limit, segmenter = clusterSegmenter) {
    const all = characters(text, segmenter);
    return all.length <= limit ? text : all.slice(0, limit).join("");
}
