// The device side of the encrypted Wi-Fi channel, in WebCrypto so that the
// same file runs in a browser and in Node. Every byte of an envelope must
// match what the computer's host expects: the key order of the salt, the labels,
// the additional data and the sequence rules are part of the wire format.

const subtle = globalThis.crypto.subtle;
const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8", {fatal: true});

export const clientInfo = "Vellora wifi-v1 client";
export const hostInfo = "Vellora wifi-v1 host";
export const aadPrefix = "Vellora wifi-v1|";

// Largest plaintext in either direction, and the limits that follow from it.
export const maximumPlaintext = 5_500_000;
export const maximumReply = 7_500_000;
export const maximumBoxText = 7_400_000;
export const maximumSequence = Number.MAX_SAFE_INTEGER;  // 2^53 - 1
const nonceSize = 12;
const tagSize = 16;
const publicKeySize = 65;

// One error type with a reason the page can act on; the page turns every
// reason into one sentence of its own.
export class LANError extends Error {
    constructor(reason, detail) {
        super(detail ? `${reason}: ${detail}` : reason);
        this.name = "LANError";
        this.reason = reason;  // "invalid", "authentication", "http", "network"
    }
}

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const lookup = new Int16Array(128).fill(-1);
for (let i = 0; i < alphabet.length; i++) lookup[alphabet.charCodeAt(i)] = i;

export function base64Encode(bytes) {
    let out = "";
    let i = 0;
    for (; i + 2 < bytes.length; i += 3) {
        const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[n >> 18] + alphabet[(n >> 12) & 63] + alphabet[(n >> 6) & 63] + alphabet[n & 63];
    }
    const rest = bytes.length - i;
    if (rest === 1) {
        const n = bytes[i] << 16;
        out += alphabet[n >> 18] + alphabet[(n >> 12) & 63] + "==";
    } else if (rest === 2) {
        const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[n >> 18] + alphabet[(n >> 12) & 63] + alphabet[(n >> 6) & 63] + "=";
    }
    return out;
}

// Strict standard base64: padded, no white space, no URL-safe letters, and
// canonical (the unused low bits of the last group are zero). Returns null for
// anything else, so a mangled box can never decode to something plausible.
export function base64Decode(text) {
    if (typeof text !== "string" || text.length % 4 !== 0) return null;
    const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
    const out = new Uint8Array((text.length / 4) * 3 - padding);
    let o = 0;
    for (let i = 0; i < text.length; i += 4) {
        const pad = i + 4 === text.length ? padding : 0;
        let n = 0;
        for (let j = 0; j < 4; j++) {
            let v = 0;
            if (j < 4 - pad) {
                const c = text.charCodeAt(i + j);
                v = c < 128 ? lookup[c] : -1;
                if (v < 0) return null;
            }
            n = (n << 6) | v;
        }
        out[o++] = n >> 16;
        if (pad < 2)
            out[o++] = (n >> 8) & 255;
        else if ((n & 0xffff) !== 0)
            return null;
        if (pad < 1)
            out[o++] = n & 255;
        else if (pad === 1 && (n & 0xff) !== 0)
            return null;
    }
    return out;
}

export function hexUpper(bytes) {
    return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
}

function concat(...parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
        out.set(p, at);
        at += p.length;
    }
    return out;
}

// XXXX-XXXX-XXXX: the first 6 bytes of SHA-256 over the host key followed by
// the device key, so both screens can show the same code.
export async function comparisonCode(hostKey, deviceKey) {
    const digest = new Uint8Array(await subtle.digest("SHA-256", concat(hostKey, deviceKey)));
    const hex = hexUpper(digest.subarray(0, 6));
    return `${hex.slice(0, 4)}-${hex.slice(4, 8)}-${hex.slice(8, 12)}`;
}

export function additionalData(publicKey, sequence, direction) {
    return encoder.encode(`${aadPrefix}${direction}|${publicKey}|${sequence}`);
}

async function hkdf(secret, salt, info) {
    const base = await subtle.importKey("raw", secret, "HKDF", false, ["deriveBits"]);
    const bits = await subtle.deriveBits(
        {name: "HKDF", hash: "SHA-256", salt, info: encoder.encode(info)},
        base,
        256,
    );
    return new Uint8Array(bits);
}

async function aesKey(raw) { return subtle.importKey("raw", raw, {name: "AES-GCM"}, false, ["encrypt", "decrypt"]); }

// ECDH between `privateKey` and the peer's X9.63 key, then HKDF-SHA256 with
// host key then device key as salt. Returns the raw key bytes as well, so the
// agreement can be checked against known answers.
export async function deriveKeys(privateKey, peerPublic, hostPublic, devicePublic) {
    let peer;
    try {
        peer = await subtle.importKey("raw", peerPublic, {name: "ECDH", namedCurve: "P-256"}, false, []);
    } catch (error) {
        throw new LANError("invalid", "the host key is not a point on P-256");
    }
    const secret = new Uint8Array(await subtle.deriveBits({name: "ECDH", public: peer}, privateKey, 256));
    const salt = concat(hostPublic, devicePublic);
    const clientRaw = await hkdf(secret, salt, clientInfo);
    const hostRaw = await hkdf(secret, salt, hostInfo);
    secret.fill(0);
    return {
        clientRaw,
        hostRaw,
        client: await aesKey(clientRaw),
        host: await aesKey(hostRaw),
    };
}

function isSafeCount(value) {
    return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= maximumSequence;
}

// Opens a box sealed for `direction`; the envelope's text fields are taken
// as they came, because the additional data covers them byte for byte.
export async function openBox(envelope, key, direction) {
    if (envelope.version !== 1) throw new LANError("invalid", "version");
    if (!isSafeCount(envelope.sequence)) throw new LANError("invalid", "sequence");
    if (typeof envelope.box !== "string" || envelope.box.length > maximumBoxText) throw new LANError("invalid", "box");
    const box = base64Decode(envelope.box);
    if (!box || box.length > nonceSize + maximumPlaintext + tagSize) throw new LANError("invalid", "box");
    if (box.length < nonceSize + tagSize) throw new LANError("authentication", "box too short");
    let plain;
    try {
        plain = await subtle.decrypt(
            {
                name: "AES-GCM",
                iv: box.subarray(0, nonceSize),
                additionalData: additionalData(envelope.publicKey, envelope.sequence, direction),
                tagLength: 128,
            },
            key,
            box.subarray(nonceSize),
        );
    } catch (error) {
        throw new LANError("authentication", "the box does not authenticate");
    }
    return new Uint8Array(plain);
}

export async function sealBox(plaintext, key, publicKey, sequence, direction) {
    if (plaintext.length > maximumPlaintext) throw new LANError("invalid", "too large");
    const nonce = globalThis.crypto.getRandomValues(new Uint8Array(nonceSize));
    const sealed = await subtle.encrypt(
        {
            name: "AES-GCM",
            iv: nonce,
            additionalData: additionalData(publicKey, sequence, direction),
            tagLength: 128,
        },
        key,
        plaintext,
    );
    return JSON.stringify({
        version: 1,
        publicKey,
        sequence,
        box: base64Encode(concat(nonce, new Uint8Array(sealed))),
    });
}

function isPlainObject(value) { return typeof value === "object" && value !== null && !Array.isArray(value); }

// One pairing with one computer: a fresh ephemeral key, a rising sequence, and
// replies accepted only when they answer the request just sent.
export class LANClient {
    // `hostKey` is the key text of the pairing link. `keyPair` is for tests
    // that need known keys; a page always lets a fresh one be made.
    static async create(hostKey, keyPair) {
        const host = base64Decode(hostKey);
        if (!host || host.length !== publicKeySize) throw new LANError("invalid", "host key");
        const pair = keyPair ?? (await subtle.generateKey({name: "ECDH", namedCurve: "P-256"}, false, ["deriveBits"]));
        const own = new Uint8Array(await subtle.exportKey("raw", pair.publicKey));
        const keys = await deriveKeys(pair.privateKey, host, host, own);
        return new LANClient(base64Encode(own), await comparisonCode(host, own), keys);
    }

    constructor(publicKey, pairingCode, keys) {
        this.publicKey = publicKey;
        this.pairingCode = pairingCode;
        this.keys = keys;
        this.sequence = 0;
    }

    // Takes the next number even when sealing then fails: a number is never
    // offered twice, whatever happened to the first attempt.
    async seal(request) {
        if (this.sequence >= maximumSequence) throw new LANError("invalid", "sequence exhausted");
        this.sequence += 1;
        const text = JSON.stringify(request);
        if (text === undefined) throw new LANError("invalid", "not JSON");
        const bytes = encoder.encode(text);
        return sealBox(bytes, this.keys.client, this.publicKey, this.sequence, "client");
    }

    async open(reply, expectedSequence) {
        if (typeof reply !== "string" || reply.length > maximumReply) throw new LANError("invalid", "reply size");
        let envelope;
        try {
            envelope = JSON.parse(reply);
        } catch (error) {
            throw new LANError("invalid", "reply is not JSON");
        }
        if (!isPlainObject(envelope)) throw new LANError("invalid", "reply is not an envelope");
        if (typeof envelope.publicKey !== "string" || typeof envelope.box !== "string")
            throw new LANError("invalid", "reply is not an envelope");
        if (envelope.publicKey !== this.publicKey || envelope.sequence !== expectedSequence)
            throw new LANError("invalid", "reply is for another request");
        const plain = await openBox(envelope, this.keys.host, "host");
        let answer;
        try {
            answer = JSON.parse(decoder.decode(plain));
        } catch (error) {
            throw new LANError("invalid", "reply is not JSON");
        }
        if (!isPlainObject(answer)) throw new LANError("invalid", "reply is not an object");
        return answer;
    }

    // Seals `inner`, posts it to the endpoint and opens the answer. Requests
    // go one at a time: a later number overtaking an earlier one in flight
    // would make the host refuse the earlier as a replay.
    // `extra` adds fetch options a browser may need, such as the address
    // space of a computer on the local network. A request that `yields` (a
    // poll, whose news the next answer carries anyway) makes way for one that
    // does not (a batch of ink): cut off if it is out, dropped if it waits,
    // and rejected with the reason "yielded". The host takes any number above
    // the last it saw, so the batch's number is good whether or not the poll's
    // ever arrived.
    async exchange(endpoint, inner, fetcher = globalThis.fetch, extra = {}, {yields = false} = {}) {
        const stop = new AbortController();
        const madeWay = () => new LANError("yielded", "made way for a batch");
        const run = async () => {
            if (stop.signal.aborted) throw madeWay();
            this.out = {yields, stop};
            try {
                const envelope = await this.seal(inner);
                const sequence = this.sequence;
                let response;
                let text;
                try {
                    const signal = yields ? stop.signal : extra.signal;
                    response = await fetcher(endpoint, {
                        method: "POST",
                        headers: {"Content-Type": "application/json"},
                        body: envelope,
                        redirect: "error",
                        cache: "no-store",
                        ...extra,
                        ...(signal ? {signal} : {}),
                    });
                    text = await response.text();
                } catch (error) {
                    if (stop.signal.aborted) throw madeWay();
                    throw new LANError("network", String(error && error.message ? error.message : error));
                }
                if (response.status !== 200) {
                    const error = new LANError("http", `status ${response.status}`);
                    error.status = response.status;
                    try {
                        error.body = JSON.parse(text);
                    } catch (ignored) {
                        error.body = null;
                    }
                    throw error;
                }
                return this.open(text, sequence);
            } finally {
                this.out = null;
                this.waiting?.delete(stop);
            }
        };
        if (yields) {
            this.waiting ??= new Set();
            this.waiting.add(stop);
        } else {
            for (const waiting of this.waiting ?? []) waiting.abort();
            if (this.out?.yields) this.out.stop.abort();
        }
        const turn = (this.queue ?? Promise.resolve()).then(run, run);
        this.queue = turn.catch(() => undefined);
        return turn;
    }
}
