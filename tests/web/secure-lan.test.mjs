// The page's encrypted channel against the C++ host: known answers from the
// generated vectors, and live exchanges with lan-peer, which answers with the
// real LANHost code.

import assert from "node:assert/strict";
import {existsSync} from "node:fs";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {binaryDir, bytesToHex, headerStrings, hexToBytes, LineChild, loadPageModule, sourceDir} from "./support.mjs";

const lan = await loadPageModule("secure-lan.js");
const vectors = headerStrings(path.join(sourceDir, "tests", "connections", "lan", "LANVectors.h"));
const lanPeer = path.join(binaryDir, "bin", "lan-peer");

function b64url(bytes) { return Buffer.from(bytes).toString("base64url"); }

// The vectors' device key as a WebCrypto key pair.
async function vectorDeviceKeys() {
    const pub = hexToBytes(vectors.kDevicePublicHex);
    const jwk = {
        kty: "EC",
        crv: "P-256",
        d: b64url(hexToBytes(vectors.kDeviceRawHex)),
        x: b64url(pub.subarray(1, 33)),
        y: b64url(pub.subarray(33, 65)),
    };
    const ecdh = {name: "ECDH", namedCurve: "P-256"};
    return {
        privateKey: await crypto.subtle.importKey("jwk", jwk, ecdh, false, ["deriveBits"]),
        publicKey: await crypto.subtle.importKey("raw", pub, ecdh, true, []),
    };
}

describe("known answers of the C++ channel", () => {
    test("key agreement, comparison code and the device's key text", async () => {
        const hostPublic = hexToBytes(vectors.kHostPublicHex);
        const client = await lan.LANClient.create(lan.base64Encode(hostPublic), await vectorDeviceKeys());
        assert.equal(bytesToHex(client.keys.clientRaw), vectors.kClientKeyHex);
        assert.equal(bytesToHex(client.keys.hostRaw), vectors.kHostKeyHex);
        assert.equal(client.pairingCode, vectors.kComparisonCode);
        assert.equal(client.publicKey, JSON.parse(vectors.kRequestEnvelope).publicKey);
    });

    test("a request box sealed by the C++ side opens with the derived key and its additional data", async () => {
        const client = await lan.LANClient.create(
            lan.base64Encode(hexToBytes(vectors.kHostPublicHex)),
            await vectorDeviceKeys(),
        );
        const envelope = JSON.parse(vectors.kRequestEnvelope);
        const plain = await lan.openBox(envelope, client.keys.client, "client");
        assert.equal(
            new TextDecoder().decode(plain),
            "{\"method\":\"POST\",\"path\":\"/api/pair\",\"body\":{\"client\":\"kat-device\"}}",
        );
        // The direction word and the number are covered by the tag.
        await assert.rejects(lan.openBox(envelope, client.keys.client, "host"), {reason: "authentication"});
        await assert.rejects(
            lan.openBox({...envelope, sequence: envelope.sequence + 1}, client.keys.client, "client"), {
                reason: "authentication",
            });
    });
});

describe("strict base64", () => {
    const cases = [
        {text: "", bytes: []},
        {text: "QQ==", bytes: [65]},
        {text: "QUI=", bytes: [65, 66]},
        {text: "QUJD", bytes: [65, 66, 67]},
        {text: "+/+/", bytes: [251, 255, 191]},
        {text: "QQ", bytes: null, why: "padding left out"},
        {text: "QR==", bytes: null, why: "unused bits set"},
        {text: "QUJ=", bytes: null, why: "unused bits set"},
        {text: "-_-_", bytes: null, why: "URL-safe letters"},
        {text: "QU I=", bytes: null, why: "white space"},
        {text: "Q===", bytes: null, why: "too much padding"},
        {text: "QQ==QQ==", bytes: null, why: "padding inside"},
        {text: "QUJDé===", bytes: null, why: "not ASCII"},
    ];
    for (const c of cases) {
        test(`${JSON.stringify(c.text)} ${c.why ?? "decodes"}`, () => {
            const decoded = lan.base64Decode(c.text);
            if (c.bytes === null)
                assert.equal(decoded, null);
            else {
                assert.deepEqual([...decoded], c.bytes);
                assert.equal(lan.base64Encode(decoded), c.text);
            }
        });
    }
});

describe("against the C++ host", {skip: !existsSync(lanPeer) && `${lanPeer} is not built`}, () => {
    const token = "0123456789abcdef0123456789abcdef";
    let host;
    let hostKey;

    before(async () => {
        host = new LineChild(lanPeer, ["host", vectors.kHostRawHex, token, "refused"]);
        const first = await host.nextLine();
        assert.ok(first, host.errors);
        hostKey = JSON.parse(first).publicKey;
        assert.equal(lan.base64Decode(hostKey).length, 65);
    });
    after(async () => host && host.close());

    // Sends one envelope; the opened inner reply, or the host's refusal.
    async function send(client, envelope, sequence = client.sequence) {
        const line = await host.ask(envelope);
        const parsed = JSON.parse(line);
        if (parsed.error) return {error: parsed.error};
        return {reply: await client.open(line, sequence), raw: line};
    }

    test("the host reads the page's request exactly and the page opens the host's reply", async () => {
        const client = await lan.LANClient.create(hostKey);
        const inner = {
            method: "POST",
            path: "/api/events",
            token,
            body: {client: "tab-1", name: "Zoë ✏️ \u2028 \"quoted\"", events: [{id: 1, kind: "undo"}]},
        };
        const answer = await send(client, await client.seal(inner));
        assert.equal(answer.error, undefined);
        // The host adds the comparison code it computed; it must be the page's.
        assert.deepEqual(answer.reply.received, {...inner, pairingCode: client.pairingCode});
        const envelope = JSON.parse(answer.raw);
        assert.equal(envelope.publicKey, client.publicKey);
        assert.equal(envelope.sequence, 1);
    });

    test("sequence rules: a replay, an older number and number 0 are refused; a higher one passes", async () => {
        const client = await lan.LANClient.create(hostKey);
        const ask = {method: "GET", path: "/api/state?client=a", token};
        const first = await client.seal(ask);
        assert.ok((await send(client, first)).reply);
        assert.equal((await send(client, first, 1)).error, "replay");

        const second = await client.seal(ask);
        const third = await client.seal(ask);
        assert.ok((await send(client, third, 3)).reply);
        assert.equal((await send(client, second, 2)).error, "replay", "a number below the last one was taken");
        assert.ok((await send(client, await client.seal(ask), 4)).reply);

        const fresh = await lan.LANClient.create(hostKey);
        fresh.sequence = -1;
        assert.equal((await send(fresh, await fresh.seal(ask), 0)).error, "replay");
    });

    test("the largest sequence a reply can carry exactly is accepted, and the page refuses to go past it", async () => {
        const client = await lan.LANClient.create(hostKey);
        client.sequence = lan.maximumSequence - 1;
        const answer = await send(client, await client.seal({method: "GET", path: "/api/state", token}));
        assert.ok(answer.reply, answer.error);
        assert.equal(client.sequence, 9007199254740991);
        await assert.rejects(client.seal({}), {reason: "invalid"});
    });

    test("a box changed on the way, a wrong token and a pairing while pairing is off are refused", async () => {
        const client = await lan.LANClient.create(hostKey);
        const envelope = JSON.parse(await client.seal({method: "GET", path: "/api/state", token}));
        const box = lan.base64Decode(envelope.box);
        box[box.length - 1] ^= 1;
        envelope.box = lan.base64Encode(box);
        assert.equal((await send(client, JSON.stringify(envelope))).error, "authentication");

        const wrong = await client.seal({method: "GET", path: "/api/state", token: token.replace("0", "1")});
        assert.equal((await send(client, wrong)).error, "invalid");
        const pair = await client.seal({method: "POST", path: "/api/pair", body: {client: "x"}});
        assert.equal((await send(client, pair)).error, "invalid");
    });

    test("the page accepts a reply only for its own key and the number it just sent", async () => {
        const client = await lan.LANClient.create(hostKey);
        const other = await lan.LANClient.create(hostKey);
        const answer = await send(client, await client.seal({method: "GET", path: "/api/state", token}));
        assert.ok(answer.reply);
        await assert.rejects(client.open(answer.raw, 2), {reason: "invalid"});
        await assert.rejects(other.open(answer.raw, 1), {reason: "invalid"});
        const swapped = {...JSON.parse(answer.raw), publicKey: other.publicKey};
        await assert.rejects(other.open(JSON.stringify(swapped), 1), {reason: "authentication"});
        // A reply box replayed as if it were a request is refused by the host.
        assert.equal((await send(client, answer.raw)).error, "replay");
    });

    test("a number is used up even when sealing fails", async () => {
        const client = await lan.LANClient.create(hostKey);
        await assert.rejects(client.seal({text: "x".repeat(lan.maximumPlaintext)}), {reason: "invalid"});
        assert.equal(client.sequence, 1);
        const answer = await send(client, await client.seal({method: "GET", path: "/api/state", token}));
        assert.ok(answer.reply);
        assert.equal(JSON.parse(answer.raw).sequence, 2);
    });
});

describe("pairing link keys", () => {
    test("a host key that is not 65 bytes, or not a point, is refused before anything is sent", async () => {
        await assert.rejects(lan.LANClient.create(lan.base64Encode(new Uint8Array(64))), {reason: "invalid"});
        const offCurve = new Uint8Array(65);
        offCurve[0] = 4;
        offCurve[64] = 1;
        await assert.rejects(lan.LANClient.create(lan.base64Encode(offCurve)), {reason: "invalid"});
        await assert.rejects(lan.LANClient.create("not base64"), {reason: "invalid"});
    });
});
