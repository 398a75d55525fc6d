// How this page was opened, and the three ways it talks to the computer: the
// presenter's own window, the any-browser link and the encrypted channel
// (sealed by secure-lan.js).

import {LANClient, LANError} from "./secure-lan.js";
import {nativeSession} from "./native-controls.js";
import {strings} from "./strings.js";

export function isHex(text, length) {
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

// A request's own signal, and patience too where the browser can join them.
function alsoPatient(signal) {
    const timeout = patience();
    if (!signal || !timeout) return signal ?? timeout;
    return typeof AbortSignal.any === "function" ? AbortSignal.any([signal, timeout]) : signal;
}

// Plain HTTP to the hub: the owner's loopback API or the any-browser routes.
class HttpTransport {
    constructor(prefix, headers, fetcher) {
        this.prefix = prefix;
        this.headers = headers;
        this.fetcher = fetcher;
        // The last whole document the computer named, and whose it is.
        this.held = null;
    }

    async request(method, route, {query = {}, body, credential} = {}) {
        return (await this.exchange(method, route, {query, body, credential})).parsed;
    }

    async exchange(method, route, {query = {}, body, credential} = {}) {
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
        return {parsed, name: response.headers?.get?.(documentHeader) ?? null};
    }

    admit(identity, returning, {wait = false} = {}) { return this.join(identity, {wait}); }

    // With `wait`, a join that would be answered "pending" is held by the
    // computer until the presenter decides (or a few seconds pass), so the
    // page hears the answer the moment it is given.
    join(identity, {wait = false} = {}) {
        const body = {
            client: identity.client,
            credential: identity.credential,
            name: identity.name,
            device: identity.device,
        };
        if (wait) body.wait = true;
        return this.request("POST", "/api/join", {body});
    }
    // The computer names each document it sends; a poll names the one this
    // page holds, and while nothing in it changed the answer is a few bytes
    // saying so, read here as the same document at the new time. A computer
    // that names nothing is sent nothing extra and always answers in full.
    async state(identity, known) {
        const held = this.held?.client === identity.client ? this.held : null;
        const {parsed, name} = await this.exchange("GET", "/api/state", {
            query: {
                client: identity.client,
                knownImage: known.image,
                knownPreview: known.preview,
                knownDocument: held?.name,
                knownStrokes: known.strokes,
            },
            credential: identity.credential,
        });
        if (parsed.unchanged === true) {
            if (held && name === held.name) return sameDocument(held.document, parsed);
            // Told of a document this page does not hold: it asks in full next time.
            this.held = null;
            return parsed;
        }
        this.held = name && "revision" in parsed ? {client: identity.client, name, document: parsed} : null;
        return parsed;
    }
    forget() { this.held = null; }
    events(identity, batch) {
        return this.request(
            "POST", "/api/events", {body: {client: identity.client, ...batch}, credential: identity.credential});
    }
}

const documentHeader = "x-vellora-document";

// The held document as the computer would send it now: the new time, and
// without the frame and the picture, which an answer carries only when they
// are news.
function sameDocument(document, answer) {
    const same = {...document, serverTime: answer.serverTime};
    delete same.preview;
    delete same.imageSource;
    return same;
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

    async exchange(client, request, {yields = false} = {}) {
        try {
            return await client.exchange(
                this.endpoint, {...request, token: this.token}, this.fetcher,
                {targetAddressSpace: addressSpace(this.endpoint)}, {yields});
        } catch (error) {
            if (error instanceof LANError && error.reason === "yielded")
                throw new TransportError(strings.unreachable, {code: "yielded"});
            if (error instanceof LANError && error.reason === "http") throw errorFromAnswer(error.status, error.body);
            if (error instanceof LANError && error.reason === "network")
                throw new TransportError(strings.unreachable, {code: "network"});
            throw new TransportError(strings.unexpected);
        }
    }

    async inner(request, options = {}) {
        const used = this.client;
        try {
            const reply = await this.exchange(used, request, options);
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
            const reply = await this.exchange(this.client, request, options);
            this.answered = true;
            return reply;
        }
    }

    async request(method, path, credential, body, options = {}) {
        const reply = await this.inner({method, path, credential, body}, options);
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
        const query = queryString({
            client: identity.client,
            knownImage: known.image,
            knownPreview: known.preview,
            knownStrokes: known.strokes,
        });
        // A poll makes way for a batch: the batch's answer carries the news too.
        return this.request("GET", `/api/state${query}`, identity.credential, undefined, {yields: true});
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
    const patient = (url, init) => fetcher(url, {...init, signal: alsoPatient(init.signal)});
    return new SecureTransport(launch, client, patient);
}
