// The page's own session code against the real program over loopback: a
// device pairs through the encrypted channel, waits, is let in by the
// presenter's answer to the request notification, draws, undoes and reads
// the drawing back; a replayed envelope is refused.

import assert from "node:assert/strict";
import {existsSync} from "node:fs";
import net from "node:net";
import {after, before, describe, test} from "node:test";

import {loadPageScripts, Presenter, VelloraProcess} from "./support.mjs";

const page = await loadPageScripts();
const missing = [VelloraProcess.program(), Presenter.program()].filter((p) => !existsSync(p));

// A browser's localStorage, for one device.
function memoryStorage() {
    const items = new Map();
    return page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, String(v))});
}

// Records what the page posts, so a test can send it again.
function recordingFetch() {
    const sent = [];
    const fetcher = async (url, init) => {
        sent.push({url, body: init.body});
        return fetch(url, init);
    };
    return {fetcher, sent};
}

// A phone's link: posts each request over a plain socket with its body paced
// at `link.rate` bytes a second, and reads the answer as fetch does: a status
// and a body, or a failure when the connection ends without one. `log` gets
// each request's body size, status (0 when cut off) and seconds.
function pacedFetch(link, log) {
    return (url, init = {}) => new Promise((resolve, reject) => {
        const target = new URL(url);
        const body = Buffer.from(init.body ?? "");
        const head = `${init.method ?? "GET"} ${target.pathname}${target.search} HTTP/1.1\r\n` +
            `Host: ${target.host}\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
        const began = Date.now();
        const received = [];
        let sent = 0;
        let timer = null;
        const socket = net.connect(Number(target.port), target.hostname, () => {
            socket.write(head);
            // What the pace allows by now, a kibibyte ahead, so a late timer
            // does not slow it.
            const step = () => {
                if (sent >= body.length || received.length > 0 || socket.destroyed) return;
                const due = Math.min(body.length, Math.floor(((Date.now() - began) / 1000) * link.rate) + 1024);
                if (due > sent) socket.write(body.subarray(sent, due));
                sent = Math.max(sent, due);
                timer = setTimeout(step, 20);
            };
            step();
        });
        socket.on("data", (chunk) => received.push(chunk));
        // Writing into a connection the computer closed fails; the answer it
        // sent first is still read.
        socket.on("error", () => {});
        socket.on("close", () => {
            clearTimeout(timer);
            const text = Buffer.concat(received).toString("latin1");
            const split = text.indexOf("\r\n\r\n");
            const status = split > 0 ? Number(/^HTTP\/1\.1 (\d{3}) /.exec(text)?.[1] ?? 0) : 0;
            log.push({bytes: body.length, status, seconds: (Date.now() - began) / 1000});
            if (!status) {
                reject(new TypeError("fetch failed"));
                return;
            }
            resolve(new Response(Buffer.from(text.slice(split + 4), "latin1"), {status}));
        });
        init.signal?.addEventListener("abort", () => socket.destroy());
    });
}

async function device(vellora, name, fetcher) {
    const launch = page.launchFrom(vellora.link(), {});
    assert.equal(launch.kind, "secure");
    const transport = await page.secureTransport(launch, fetcher);
    const storage = memoryStorage();
    const identity = page.loadIdentity(storage, "Browser");
    return new page.Session({transport, identity, storage});
}

// Asks for the state until the presenter's answer has reached the hub; the
// answer travels over the bus to another process, so it takes a few turns.
async function refreshUntil(session, done) {
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
        await session.refresh();
        if (done(session)) return true;
        await new Promise((resolve) => setTimeout(resolve, 25));
    }
    return false;
}

describe("the page's session against the program", {skip: missing.length > 0 && `not built: ${missing.join(", ")}`}, () => {
    const presenter = new Presenter();
    let vellora;

    before(async () => {
        await presenter.start();
        vellora = new VelloraProcess({sessionBus: presenter.bus});
        await vellora.start();
    });
    after(async () => {
        if (vellora) await vellora.stop();
        await presenter.stop();
    });

    test("pair, wait with the same code the presenter sees, be let in, draw, undo", async () => {
        const {fetcher, sent} = recordingFetch();
        const phone = await device(vellora, "Ann", fetcher);
        await phone.join("Ann");
        assert.equal(phone.problem, null, phone.problem?.message);
        assert.equal(phone.status, "pending");
        assert.match(phone.pairingCode, /^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$/);

        const request = await presenter.nextRequest();
        assert.ok(request, "no connection request was shown");
        assert.equal(request.summary, "Ann wants to draw");
        assert.ok(request.body.includes(phone.pairingCode), `${request.body} does not show ${phone.pairingCode}`);
        presenter.answer(request.id, "allow");
        assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);
        assert.ok(Array.isArray(phone.document.strokes));

        const stroke =
            new page.PenStroke(phone, `${phone.identity.client}-s1`, "#1F6FEB", 6, {x: 0.1, y: 0.2, pressure: 1});
        for (let i = 1; i <= 30; i++) stroke.move({x: 0.1 + i / 100, y: 0.2 + i / 200, pressure: 1});
        stroke.end();
        const lastId = phone.queue.nextId - 1;
        assert.ok(await phone.send());
        assert.equal(phone.problem, null, phone.problem?.message);
        assert.equal(phone.queue.pending.length, 0, "the hub did not acknowledge the batch");
        assert.equal(phone.document.ack, lastId);
        const drawn = phone.document.strokes.find((s) => s.id === stroke.stroke.id);
        assert.ok(drawn, "the stroke is not in the drawing");
        assert.equal(drawn.points.length, 31);
        assert.equal(drawn.color, "#1F6FEB");
        assert.equal(drawn.tool, "pen");

        // The envelope just sent, posted again, is refused; the session goes on.
        const replay = await fetch(sent.at(-1).url, {method: "POST", body: sent.at(-1).body});
        assert.equal(replay.status, 403);
        assert.match((await replay.json()).error, /out of date/);

        phone.add({kind: "undo"});
        await phone.send();
        assert.equal(phone.problem, null, phone.problem?.message);
        assert.equal(phone.document.strokes.find((s) => s.id === stroke.stroke.id), undefined);
    });

    test("a page that holds the drawing is sent what changed and ends with the strokes a page sent them whole has",
        async () => {
            // The bytes of each answer as the page reads them.
            const sizes = [];
            const measuring = async (url, init) => {
                const response = await fetch(url, init);
                const body = await response.arrayBuffer();
                sizes.push(body.byteLength);
                return new Response(body, {status: response.status, headers: response.headers});
            };
            const phone = await device(vellora, "Gus", measuring);
            await phone.join("Gus");
            const request = await presenter.nextRequest();
            presenter.answer(request.id, "allow");
            assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);
            // The same device on the same link, holding nothing: it is sent
            // every stroke.
            const whole = new page.Session({transport: phone.transport, identity: phone.identity, storage: phone.storage});
            const client = phone.identity.client;
            const draw = (n) => {
                const stroke = new page.PenStroke(phone, `${client}-d${n}`, "#1F6FEB", 6, {x: 0.1, y: 0.02 * n, pressure: 1});
                for (let i = 1; i <= 60; i++) stroke.move({x: 0.1 + i / 80, y: 0.02 * n + i / 400, pressure: 1});
                stroke.end();
            };
            const steps = [
                {name: "twelve strokes", act: () => { for (let n = 1; n <= 12; n++) draw(n); }},
                {name: "one more", act: () => draw(13)},
                {name: "one in the middle erased", act: () => phone.add({kind: "erase", strokeID: `${client}-d5`})},
                {name: "the erase undone", act: () => phone.add({kind: "undo"})},
                {name: "cleared", act: () => phone.add({kind: "clear"})},
                {name: "the clear undone", act: () => phone.add({kind: "undo"})},
                {name: "a stroke in progress", act: () => {
                    new page.PenStroke(phone, `${client}-open`, "#000000", 4, {x: 0.5, y: 0.5, pressure: 1});
                }},
            ];
            for (const step of steps) {
                step.act();
                while (phone.waiting) {
                    assert.ok(await phone.send());
                    assert.equal(phone.problem, null, `${step.name}: ${phone.problem?.message}`);
                }
                await phone.refresh();
                await whole.refresh();
                assert.equal(phone.problem, null, `${step.name}: ${phone.problem?.message}`);
                assert.deepEqual(phone.document.strokes, whole.document.strokes, step.name);
                assert.ok(!("strokesSince" in phone.document), step.name);
                whole.strokes = {name: "", committed: []};
            }
            assert.equal(phone.document.strokes.length, 14);
            // A poll of the page that holds them beside one of the page that
            // holds none, on a board of 13 strokes of 61 points.
            sizes.length = 0;
            await phone.refresh();
            await whole.refresh();
            const [held, full] = sizes;
            assert.ok(held * 5 < full, `${held} bytes against ${full}`);
        });

    test("a batch does not wait behind a poll whose answer is still coming, and the page shows no problem", async () => {
        // The next answer read is held back as a slow link holds a large one,
        // until the page gives up on it.
        let slowNext = false;
        let slowStarted = null;
        const slowFetch = async (url, init) => {
            const slow = slowNext;
            slowNext = false;
            if (slow) slowStarted();
            const response = await fetch(url, init);
            const body = await response.arrayBuffer();
            if (slow) {
                await new Promise((resolve, reject) => {
                    const timer = setTimeout(resolve, 4000);
                    init.signal?.addEventListener("abort", () => {
                        clearTimeout(timer);
                        reject(new DOMException("The operation was aborted.", "AbortError"));
                    });
                });
            }
            return new Response(body, {status: response.status});
        };
        const phone = await device(vellora, "Hal", slowFetch);
        await phone.join("Hal");
        presenter.answer((await presenter.nextRequest()).id, "allow");
        assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);

        slowNext = true;
        const pollIsOut = new Promise((resolve) => { slowStarted = resolve; });
        const polled = phone.refresh();
        await pollIsOut;
        const stroke = new page.PenStroke(phone, `${phone.identity.client}-q`, "#1F6FEB", 6, {x: 0.3, y: 0.3, pressure: 1});
        stroke.move({x: 0.4, y: 0.4, pressure: 1});
        stroke.end();
        const began = Date.now();
        assert.ok(await phone.send());
        const waited = Date.now() - began;
        assert.equal(phone.problem, null, phone.problem?.message);
        assert.equal(phone.queue.pending.length, 0);
        assert.ok(waited < 2000, `the batch waited ${waited} ms`);
        assert.ok(phone.document.strokes.some((s) => s.id === stroke.stroke.id));
        await polled;
        assert.equal(phone.problem, null, phone.problem?.message);
        // The next poll goes as usual.
        await phone.refresh();
        assert.equal(phone.problem, null, phone.problem?.message);
    });

    test("a stroke whose points came too late to be kept is named to the person drawing", {timeout: 60_000},
        async () => {
            const phone = await device(vellora, "Ida");
            await phone.join("Ida");
            presenter.answer((await presenter.nextRequest()).id, "allow");
            assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);
            const client = phone.identity.client;

            const kept = new page.PenStroke(phone, `${client}-kept`, "#1F6FEB", 6, {x: 0.2, y: 0.2, pressure: 1});
            kept.move({x: 0.3, y: 0.3, pressure: 1});
            kept.end();
            await phone.send();
            assert.equal(phone.problem, null, phone.problem?.message);

            // The rest of this one reaches the computer long after its first
            // point, with nothing heard from the page meanwhile.
            const late = new page.PenStroke(phone, `${client}-late`, "#1F6FEB", 6, {x: 0.5, y: 0.5, pressure: 1});
            await phone.send();
            await new Promise((resolve) => setTimeout(resolve, 6500));
            late.move({x: 0.6, y: 0.6, pressure: 1});
            late.end();
            await phone.send();
            assert.equal(phone.queue.pending.length, 0);
            assert.ok(!phone.document.strokes.some((s) => s.id === late.stroke.id));
            assert.equal(phone.problem?.message, page.strings.tooSlowToSend);
        });

    test("a device the presenter turns away is told so in a sentence", async () => {
        const other = await device(vellora, "Bo");
        await other.join("Bo");
        assert.equal(other.status, "pending");
        const request = await presenter.nextRequest();
        assert.equal(request.summary, "Bo wants to draw");
        presenter.answer(request.id, "deny");
        assert.ok(await refreshUntil(other, (s) => s.status !== "pending"), `still ${other.status}`);
        assert.equal(other.status, "denied");
        assert.equal(
            page.admissionMessage(other.status),
            "The presenter didn't let this device in. Ask them to allow it, then join again.");
        // Events from a device that is not let in change nothing.
        other.add({kind: "clear"});
        await other.send();
        assert.equal(other.status, "denied");
        assert.equal(other.queue.pending.length, 1);
    });

    test("a link with another token is refused with the hub's own sentence, and the page stops asking", async () => {
        const launch = page.launchFrom(vellora.link().replace(/token=[0-9a-f]{32}/, `token=${"0".repeat(32)}`), {});
        const transport = await page.secureTransport(launch);
        const storage = memoryStorage();
        const session = new page.Session({transport, identity: page.loadIdentity(storage, "Browser"), storage});
        // Pairing needs no token while new devices are allowed, so ask for
        // the state, which does.
        await session.refresh();
        assert.ok(session.problem);
        assert.equal(session.problem.final, true);
        assert.equal(
            session.problem.message,
            "This code is out of date. Scan the new code in Vellora → Connections on the computer.");
    });

    test("the any-browser and owner routes reach the hub and bring back its own sentences", async () => {
        const base = `http://127.0.0.1:${vellora.port}`;
        const cases = [
            {
                launch: page.launchFrom(`${base}/plain/?t=${"1".repeat(32)}`, {}),
                make: page.plainTransport,
                code: "plainOff",
                sentence:
                    "This code is switched off. Ask the person presenting to turn on Let any browser draw in Vellora → Connections → Browser, then scan the code under it.",
            },
            {
                launch: page.launchFrom(`${base}/?token=${vellora.pairing().token}`, {
                    velNativeApp: true,
                    velOwnerKey: "F".repeat(64),
                }),
                make: page.ownerTransport,
                code: "",
                sentence: "Vellora Canvas authentication required",
            },
        ];
        for (const c of cases) {
            const storage = memoryStorage();
            const session = new page.Session({
                transport: c.make(c.launch),
                identity: page.loadIdentity(storage, "Browser"),
                storage,
            });
            await session.join("Cy");
            assert.ok(session.problem, c.launch.kind);
            assert.equal(session.problem.message, c.sentence);
            assert.equal(session.problem.code, c.code);
            assert.equal(session.problem.final, true);
            assert.equal(session.status, "nameRequired");
        }
    });

    test(
        "a phone on a slow link is told its batch came too slowly, sends it again in smaller pieces, and all arrives",
        {timeout: 150_000}, async () => {
            const log = [];
            const phone = await device(vellora, "Flo", pacedFetch({rate: 20 * 1024}, log));
            await phone.join("Flo");
            const request = await presenter.nextRequest();
            assert.equal(request.summary, "Flo wants to draw");
            presenter.answer(request.id, "allow");
            assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);

            // Strokes drawn while the link was busy: more than 20 KiB/s
            // carries in the eight seconds a request has, while the page
            // still knows its link as the good Wi-Fi it was a moment ago.
            const strokes = [];
            for (let i = 0; i < 24; i++) {
                const stroke = new page.PenStroke(
                    phone, `${phone.identity.client}-slow${i}`, "#1F6FEB", 4, {x: 0.05, y: i / 25, pressure: 1});
                for (let j = 1; j <= 150; j++)
                    stroke.move({x: 0.05 + j / 170, y: i / 25 + (j % 7) / 1000, pressure: 0.5});
                stroke.end();
                strokes.push(stroke);
            }
            phone.queue.budget = 2_000_000;
            const lastId = phone.queue.nextId - 1;
            const started = log.length;
            const deadline = Date.now() + 100_000;
            while (phone.queue.pending.length > 0 && Date.now() < deadline) await phone.send();
            const sends = log.slice(started);
            const figures = sends.map((r) => `${r.bytes} B: ${r.status || "cut"} after ${r.seconds.toFixed(1)} s`);
            assert.equal(phone.queue.pending.length, 0, figures.join("; "));
            assert.equal(phone.problem, null, phone.problem?.message);
            assert.equal(phone.document.ack, lastId);
            for (const stroke of strokes) {
                const drawn = phone.document.strokes.find((s) => s.id === stroke.stroke.id);
                assert.ok(drawn, `${stroke.stroke.id} is not in the drawing: ${figures.join("; ")}`);
                assert.equal(drawn.points.length, 151);
            }
            // The whole batch was answered, not cut off without a word, and
            // every smaller piece arrived in the time a request has.
            assert.equal(sends[0].status, 408, figures.join("; "));
            assert.ok(sends.length > 2, figures.join("; "));
            assert.ok(sends.slice(1).every((r) => r.status === 200), figures.join("; "));
        });

    test(
        "after the program crashes and comes back, the device carries on with a fresh key and starts its input anew",
        async () => {
            const mac = new VelloraProcess({sessionBus: presenter.bus});
            try {
                await mac.start();
                const phone = await device(mac, "Eve");
                await phone.join("Eve");
                const request = await presenter.nextRequest();
                assert.equal(request.summary, "Eve wants to draw");
                presenter.answer(request.id, "allow");
                assert.ok(await refreshUntil(phone, (s) => s.status === "approved"), `still ${phone.status}`);
                const before = phone.instance;
                assert.ok(before);

                await mac.end("SIGKILL");
                await mac.start();

                // The first exchange meets the new run: the old key is refused,
                // a fresh one is taken, and the hub no longer knows the client.
                phone.add({kind: "undo"});
                const waiting = phone.queue.pending.length;
                await phone.send();
                assert.equal(phone.problem, null, phone.problem?.message);
                assert.equal(phone.status, "nameRequired");
                // Let in before and remembered since, it is back without the
                // presenter being asked again.
                await phone.follow();
                assert.equal(phone.problem, null, phone.problem?.message);
                assert.equal(phone.status, "approved");
                assert.equal(waiting, 1);

                // Input numbered for the old run is dropped, not applied late.
                await phone.send();
                assert.notEqual(phone.instance, before);
                assert.equal(phone.queue.pending.length, 0);
                const stroke = new page.PenStroke(
                    phone, `${phone.identity.client}-after`, "#2DA44E", 3, {x: 0.5, y: 0.5, pressure: 1});
                stroke.move({x: 0.6, y: 0.6, pressure: 1});
                stroke.end();
                await phone.send();
                assert.equal(phone.problem, null, phone.problem?.message);
                assert.ok(
                    phone.document.strokes.some((s) => s.id === stroke.stroke.id),
                    "the stroke after the restart was lost");
            } finally {
                await mac.stop();
            }
        });
});
