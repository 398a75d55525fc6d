// The controller page's logic without a browser: how it reads the address it
// was opened with, how it numbers and acknowledges its commands, and how it
// keeps a device's identity.

import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import path from "node:path";
import {pathToFileURL} from "node:url";
import {describe, test} from "node:test";

import {loadPageScripts, sourceDir} from "./support.mjs";

const page = await loadPageScripts();

const token = "0123456789abcdef0123456789abcdef";
const key = "BGD+1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p+2eQP+EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk=";
const ownerKey = "A".repeat(32) + "0123456789ABCDEF0123456789ABCDEF";
const native = {
    velNativeApp: true,
    velOwnerKey: ownerKey
};

function pairing(endpoint, tokenText = token, keyText = key) {
    const items = new URLSearchParams({endpoint, token: tokenText, key: keyText});
    return `https://controller.vellora.example/controller/#${items.toString().replaceAll("+", "%2B")}`;
}

describe("how the page was opened", () => {
    const cases = [
        {
            name: "the presenter's window on loopback",
            href: `http://127.0.0.1:49217/?token=${token}`,
            win: native,
            want: {kind: "owner", base: "http://127.0.0.1:49217", ownerKey, token},
        },
        {
            name: "an injected key on a page that is not the loopback server",
            href: `http://192.168.1.20:49217/?token=${token}`,
            win: native,
            want: {kind: "none"},
        },
        {
            name: "an owner key that is not 64 hex digits",
            href: `http://127.0.0.1:49217/?token=${token}`,
            win: {velNativeApp: true, velOwnerKey: "not-a-key"},
            want: {kind: "none"},
        },
        {
            name: "velNativeApp must be exactly true",
            href: `http://127.0.0.1:49217/?token=${token}`,
            win: {velNativeApp: "true", velOwnerKey: ownerKey},
            want: {kind: "none"},
        },
        {
            name: "an any-browser link",
            href: "http://192.168.1.20:49217/plain/?t=00112233445566778899aabbccddeeff",
            win: {},
            want: {kind: "plain", base: "http://192.168.1.20:49217", plainToken: "00112233445566778899aabbccddeeff"},
        },
        {
            name: "an any-browser page without its token still knows its routes",
            href: "http://192.168.1.20:49217/plain/",
            win: {},
            want: {kind: "plain", base: "http://192.168.1.20:49217", plainToken: ""},
        },
        {
            name: "a pairing link, its key's plus signs intact",
            href: pairing("http://192.168.1.20:49217"),
            win: {},
            want: {kind: "secure", endpoint: "http://192.168.1.20:49217/api/secure", token, hostKey: key},
        },
        {
            name: "an endpoint with a path",
            href: pairing("http://192.168.1.20:49217/x"),
            win: {},
            want: {kind: "broken"}
        },
        {
            name: "an endpoint ending in a slash",
            href: pairing("http://192.168.1.20:49217/"),
            win: {},
            want: {kind: "broken"}
        },
        {name: "an https endpoint", href: pairing("https://192.168.1.20:49217"), win: {}, want: {kind: "broken"}},
        {
            name: "an endpoint with a user name",
            href: pairing("http://evil@192.168.1.20:49217"),
            win: {},
            want: {kind: "broken"},
        },
        {
            name: "a token of 31 digits",
            href: pairing("http://10.0.0.5:49217", token.slice(1)),
            win: {},
            want: {kind: "broken"}
        },
        {
            name: "a link without its key",
            href:
                `https://controller.vellora.example/controller/#endpoint=http%3A%2F%2F10.0.0.5%3A49217&token=${token}`,
            win: {},
            want: {kind: "broken"},
        },
        {
            name: "the page on its own",
            href: "https://controller.vellora.example/controller/",
            win: {},
            want: {kind: "none"}
        },
    ];
    for (const c of cases) {
        test(c.name, () => assert.deepEqual(page.launchFrom(c.href, c.win), c.want));
    }
});

describe("the address space a browser is told it reaches", () => {
    const cases = [
        ["http://192.168.1.20:49217/api/secure", "local"],
        ["http://10.0.0.5:49217/api/secure", "local"],
        ["http://mymac.local:49217/api/secure", "local"],
        ["http://127.0.0.1:49217/api/secure", "loopback"],
        ["http://127.5.6.7:49217/api/secure", "loopback"],
        ["http://localhost:49217/api/secure", "loopback"],
        ["http://[::1]:49217/api/secure", "loopback"],
        ["http://127.0.0.1.example:49217/api/secure", "local"],
    ];
    for (const [endpoint, want] of cases) test(endpoint, () => assert.equal(page.addressSpace(endpoint), want));
});

describe("commands waiting for the hub", () => {
    test("ids rise; an acknowledgement drops what the hub took and keeps the rest in order", () => {
        const queue = new page.EventQueue(10);
        for (const kind of ["undo", "clear", "undo", "redo"]) queue.add({kind});
        assert.deepEqual(queue.pending.map((e) => e.id), [10, 11, 12, 13]);
        queue.acknowledge(11);
        assert.deepEqual(queue.pending.map((e) => [e.id, e.kind]), [[12, "undo"], [13, "redo"]]);
        queue.acknowledge(Number.NaN);
        assert.equal(queue.pending.length, 2);
    });

    // The hub counts each client id on its own: another tab on the same id,
    // or storage lost since the last visit, leaves it ahead of the page, and
    // it skips every id at or below its count as old.
    describe("an acknowledgement at or beyond our own count sends the waiting commands again above it", () => {
        const cases = [
            {name: "exactly our next id", ack: 3, want: [[4, "undo"], [5, "clear"]], next: 6},
            {name: "one past our next id", ack: 4, want: [[5, "undo"], [6, "clear"]], next: 7},
            {name: "far beyond", ack: 500, want: [[501, "undo"], [502, "clear"]], next: 503},
            // Our own last id is an ordinary acknowledgement: nothing goes again.
            {name: "our last id", ack: 2, want: [], next: 3},
        ];
        for (const {name, ack, want, next} of cases) {
            test(name, () => {
                const queue = new page.EventQueue(1);
                queue.add({kind: "undo"});
                queue.add({kind: "clear"});
                queue.acknowledge(ack);
                assert.deepEqual(queue.pending.map((e) => [e.id, e.kind]), want);
                // The next command must rise above what the hub took, or the
                // hub drops it as old too.
                const added = queue.add({kind: "redo"});
                assert.equal(added.id, next);
                assert.ok(added.id > ack);
                queue.acknowledge(next - 1);
                assert.deepEqual(queue.pending.map((e) => e.id), [next]);
            });
        }
    });

    test("a batch holds at most what the hub reads from one request", () => {
        const queue = new page.EventQueue(1);
        for (let i = 0; i < page.batchLimit + 5; i++) queue.add({kind: "undo"});
        assert.equal(queue.batch().length, page.batchLimit);
        assert.equal(queue.batch()[0].id, 1);
        queue.reset();
        assert.deepEqual(queue.batch(), []);
    });

    test("a pen stroke becomes begin, points no longer than the model reads, and end", () => {
        const added = [];
        const session = {add: (command) => added.push(command)};
        const stroke = new page.PenStroke(session, "s-1", "#E5484D", 6, {x: 0, y: 0, pressure: 1});
        for (let i = 0; i < 4500; i++) stroke.move({x: i / 4500, y: 0.5, pressure: 1});
        stroke.end();
        assert.deepEqual(
            added.map((c) => [c.kind, c.points?.length]),
            [["begin", undefined], ["points", 2000], ["points", 2000], ["points", 500], ["end", undefined]],
        );
        assert.deepEqual(
            added[0].stroke, {id: "s-1", tool: "pen", color: "#E5484D", width: 6, points: [{x: 0, y: 0, pressure: 1}]});
        assert.ok(added.slice(1).every((c) => c.strokeID === "s-1"));
    });
});

describe("a device's identity", () => {
    function backing() {
        const items = new Map();
        return {items, getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, String(v))};
    }

    test("the client id and credential survive a reload; damaged ones are replaced", () => {
        const store = backing();
        const first = page.loadIdentity(page.makeStorage(store), "Browser");
        assert.match(first.client, /^web-[0-9a-f]{16}$/);
        assert.match(first.credential, /^[0-9a-f]{64}$/);
        const again = page.loadIdentity(page.makeStorage(store), "Browser");
        assert.equal(again.client, first.client);
        assert.equal(again.credential, first.credential);

        store.items.set("vellora.credential", "short");
        store.items.set("vellora.client", "x".repeat(200));
        const mended = page.loadIdentity(page.makeStorage(store), "Browser");
        assert.match(mended.credential, /^[0-9a-f]{64}$/);
        assert.match(mended.client, /^web-[0-9a-f]{16}$/);
    });

    test("a browser that refuses storage still gets one identity for the visit", () => {
        const refusing = {
            getItem() { throw new Error("SecurityError"); },
            setItem() { throw new Error("QuotaExceededError"); },
        };
        const storage = page.makeStorage(refusing);
        const identity = page.loadIdentity(storage, "Browser");
        assert.equal(page.loadIdentity(storage, "Browser").client, identity.client);
    });

    test("event ids start above the last one this browser used, and above earlier visits by the clock", () => {
        const store = backing();
        const storage = page.makeStorage(store);
        storage.set("lastEvent", String(Date.now() * 1000 + 5_000_000));
        const transport = {};
        const session = new page.Session({transport, identity: {}, storage});
        assert.equal(session.queue.nextId, Number(storage.get("lastEvent")) + 1);
        storage.set("lastEvent", "garbage");
        const fresh = new page.Session({transport, identity: {}, storage});
        assert.ok(fresh.queue.nextId >= Date.now() * 1000 - 1000);
        assert.ok(Number.isSafeInteger(fresh.queue.nextId));
    });
});

describe("a name kept to the hub's 40 characters", () => {
    const family = "\u{1F469}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}";
    const rainbowFlag = "\u{1F3F3}\uFE0F\u200D\u{1F308}";
    const france = "\u{1F1EB}\u{1F1F7}";
    const germany = "\u{1F1E9}\u{1F1EA}";
    const thumbsUp = "\u{1F44D}\u{1F3FD}";
    const keycap = "1\uFE0F\u20E3";
    const zoe = "Zoe\u0308 Magdale\u0300ne\u0308 ";  // 14 characters, 17 units
    // Each name's first 40 characters as a reader counts them.
    const cases = [
        {name: "fewer than 40 letters", text: "Ana", kept: "Ana"},
        {name: "exactly 40, every one with two marks", text: "o\u0308\u0301".repeat(40),
         kept: "o\u0308\u0301".repeat(40)},
        {name: "the 40th letter carries marks", text: "A".repeat(39) + "e\u0308\u0301xyz",
         kept: "A".repeat(39) + "e\u0308\u0301"},
        {name: "a name written with combining marks", text: zoe.repeat(3), kept: zoe.repeat(2) + "Zoe\u0308 Magdale\u0300n"},
        {name: "an emoji joined of four", text: "a".repeat(39) + family + family, kept: "a".repeat(39) + family},
        {name: "a joined flag", text: rainbowFlag.repeat(41), kept: rainbowFlag.repeat(40)},
        {name: "country flags pair their letters", text: "a".repeat(38) + france + germany + france,
         kept: "a".repeat(38) + france + germany},
        {name: "a flag after an odd count of letters", text: "a".repeat(39) + germany + france,
         kept: "a".repeat(39) + germany},
        {name: "skin tones and keycaps", text: (thumbsUp + keycap).repeat(21), kept: (thumbsUp + keycap).repeat(20)},
    ];
    for (const [how, segmenter] of [["by Intl.Segmenter", undefined], ["without Intl.Segmenter", null]]) {
        test(how, () => {
            for (const c of cases) {
                assert.equal(page.firstCharacters(c.text, page.nameLimit, segmenter), c.kept, c.name);
                assert.equal(page.characters(c.kept, segmenter).length, Math.min(40, page.characters(c.text).length),
                             c.name);
            }
        });
    }
});

describe("a device waiting for the presenter", () => {
    // A transport that answers each join with the admission it is given and
    // notes what the session asked for.
    function answering() {
        const asked = [];
        const transport = {
            admission: "pending",
            async admit() {
                asked.push("join");
                return {admission: transport.admission};
            },
            async state() {
                asked.push("state");
                return transport.admission === "approved" ? {revision: 1, strokes: [], ack: 0, instance: "i"} :
                                                            {admission: transport.admission};
            },
        };
        return {asked, transport};
    }

    test("keeps asking while it waits, so its request stays in front of the presenter", async () => {
        const {asked, transport} = answering();
        const items = new Map();
        const storage = page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v)});
        const session = new page.Session({transport, identity: page.loadIdentity(storage, "Browser"), storage});
        await session.join("Ann");
        assert.equal(session.status, "pending");
        await session.follow();
        await session.follow();
        assert.deepEqual(asked, ["join", "join", "join"], "a waiting device only read the state");

        // Let in: the drawing is fetched at once, not a poll later, and from
        // then on it follows the drawing.
        transport.admission = "approved";
        await session.follow();
        assert.equal(session.status, "approved");
        assert.deepEqual(asked.slice(3), ["join", "state"]);
        assert.ok(session.document, "the drawing came with the approval");
        await session.follow();
        assert.deepEqual(asked.slice(5), ["state"]);
    });
});

describe("what the page tells a device", () => {
    test("every admission status has its own sentence", () => {
        const statuses = ["pending", "approved", "denied", "full", "disconnected", "nameRequired", "identifying"];
        const texts = statuses.map(page.admissionMessage);
        assert.equal(new Set(texts).size, statuses.length);
        for (const text of texts) {
            assert.match(text, /^[A-Z].*[.…]$/);
            assert.notEqual(text, page.strings.unexpected);
        }
        assert.equal(page.admissionMessage("somethingNew"), page.strings.unexpected);
    });
});

describe("the tools a page offers", () => {
    const features =
        ["highlighter", "eraser", "laser", "step", "board", "timer", "timerMove", "fadeTools", "screenshot"];
    // A table as the computer sends it, with each kind of row.
    const tools = {
        pen: {title: "Pen", strokeKinds: ["pen"]},
        shapes: {title: "Shapes", strokeKinds: ["rectangle", "ellipse", "line"]},
        eraser: {title: "Eraser", feature: "eraser"},
        laser: {title: "Laser pointer", strokeKinds: ["laser"], feature: "laser"},
        text: {title: "Text"},
        spotlight: {title: "Spotlight"},
        image: {title: "Image", secure: true},
        zoom: {title: "Zoom"},
        board: {title: "Whiteboard", feature: "board"},
        timer: {title: "Timer", feature: "timer"},
        screenshot: {title: "Copy screenshot", feature: "screenshot", action: true},
        // A tool this page does not know how to show.
        lasso: {title: "Lasso", strokeKinds: ["lasso"]},
    };
    const cases = [
        {
            name: "in the computer's order",
            doc: {toolbar: ["timer", "pen", "zoom", "spotlight", "eraser"], features, tools},
            want: ["timer", "pen", "zoom", "spotlight", "eraser"],
        },
        {
            name: "without a tool whose feature the computer does not offer",
            doc: {toolbar: ["pen", "laser", "board", "screenshot"], features: ["laser"], tools},
            want: ["pen", "laser"],
        },
        {
            name: "without the library on the any-browser link",
            doc: {toolbar: ["pen", "image"], features, tools},
            plain: true,
            want: ["pen"]
        },
        {
            name: "nor when the hub says the page is plain",
            doc: {toolbar: ["image", "text"], features, plain: true, tools},
            want: ["text"]
        },
        {
            name: "without unknown or repeated ids",
            doc: {toolbar: ["pen", "lasso", "pen", "toString"], features, tools},
            want: ["pen"]
        },
        {name: "a pen when there is no toolbar", doc: {tools}, want: ["pen"]},
        {
            name: "the pen alone from a computer that sends no tool table",
            doc: {toolbar: ["pen", "text", "zoom"], features},
            want: ["pen"],
        },
        {name: "without a row that has no title", doc: {toolbar: ["pen", "zoom"], tools: {...tools, zoom: {}}}, want: ["pen"]},
    ];
    for (const c of cases) test(c.name, () => assert.deepEqual(page.offeredTools(c.doc, c.plain ?? false), c.want));

    test("a tool draws the stroke kinds of its row", () => {
        assert.deepEqual(page.strokeKinds({tools}, "shapes"), ["rectangle", "ellipse", "line"]);
        assert.deepEqual(page.strokeKinds({tools}, "text"), []);
        assert.deepEqual(page.strokeKinds({tools: {pen: {title: "Pen", strokeKinds: ["pen", 3]}}}, "pen"), ["pen"]);
        assert.deepEqual(page.strokeKinds({tools}, "toString"), []);
    });

    test("a numbered step takes the label after the highest, up to 999", () => {
        const steps = (...labels) => ({strokes: labels.map((text) => ({tool: "step", text}))});
        assert.equal(page.nextStep({strokes: []}), 1);
        assert.equal(page.nextStep({strokes: [{tool: "text", text: "41"}, ...steps("1", "7", "3").strokes]}), 8);
        assert.equal(page.nextStep(steps("999")), 999);
    });
});

describe("what the eraser touches", () => {
    // A canvas of 1440 by 900 pixels, so widths are pixels.
    const at = (x, y, pressure = 1) => ({x: x / 1440, y: y / 900, pressure});
    const strokes = [
        {id: "line", tool: "pen", width: 4, points: [at(100, 100), at(300, 100)]},
        {id: "box", tool: "rectangle", width: 4, points: [at(500, 100), at(700, 300)]},
        {id: "dot", tool: "step", width: 4, text: "1", points: [at(100, 500), at(900, 600)]},
        {id: "word", tool: "text", width: 5, text: "Hi", fontSize: 40, points: [at(1000, 100)]},
        {id: "trail", tool: "laser", width: 4, points: [at(1000, 700), at(1200, 700)]},
    ];
    const cases = [
        ["on a line", 200, 108, "line"],
        ["beside a line", 200, 140, null],
        ["on a rectangle's edge", 600, 300, "box"],
        ["inside a rectangle", 600, 200, null],
        ["on a step, where its last point is", 905, 600, "dot"],
        ["where a step began", 100, 500, null],
        ["on a text", 1020, 120, "word"],
        ["on a laser's path, which is never kept", 1100, 700, null],
    ];
    for (const [name, x, y, want] of cases) {
        test(name, () => assert.equal(page.strokeAt(strokes, x, y, 1440, 900, 12)?.id ?? null, want));
    }
});

describe("a batch the computer refused for its size or pace", () => {
    // A link that carries `capacity` characters of events in the eight
    // seconds a request has and refuses a larger request as `why`; the hub
    // acknowledges what it took, as it does. Returns the ids taken, the
    // sizes of the requests (refused ones negative) and their lengths.
    function deliver(queue, capacity, why, rounds = 400) {
        const taken = [];
        const requests = [];
        const lengths = [];
        const lastKinds = [];
        for (let round = 0; round < rounds && queue.pending.length > 0; round++) {
            const batch = queue.batch();
            const size = batch.reduce((sum, event) => sum + JSON.stringify(event).length + 1, 0);
            if (size > capacity) {
                requests.push(-size);
                queue.refused(batch, why);
                continue;
            }
            requests.push(size);
            lengths.push(batch.length);
            lastKinds.push(batch.at(-1).kind);
            taken.push(...batch.map((event) => event.id));
            queue.acknowledge(batch.at(-1).id);
            queue.carried(batch, size / (capacity / 8));
        }
        return {taken, requests, lengths, lastKinds};
    }

    const strokeEvents = (queue, count) => {
        for (let i = 0; i < count; i++) {
            const points = Array.from({length: 40}, (_, j) => ({x: j / 40, y: i / count, pressure: 1}));
            queue.add({kind: "points", strokeID: `s${i}`, points});
        }
    };

    test("a first batch is no more than a slow link carries in a few seconds; a fast link soon sends whole ones", () => {
        const queue = new page.EventQueue(1);
        strokeEvents(queue, 200);
        // 20 KiB/s for eight seconds, in characters of JSON.
        const slow = 160_000;
        const {taken, requests} = deliver(queue, slow, "slow");
        assert.equal(taken.length, 200);
        assert.ok(requests.every((size) => size > 0 && size <= slow / 2), requests.join(" "));

        const fast = new page.EventQueue(1);
        strokeEvents(fast, 2000);
        const quick = deliver(fast, 100_000_000, "slow").lengths;
        assert.equal(quick.at(-2), page.batchLimit, quick.join(" "));
        assert.ok(quick.length < 4 + 2000 / page.batchLimit, quick.join(" "));
    });

    for (const why of ["slow", "large", "cut"]) {
        test(`refused as ${why} after the link got worse, it goes again in smaller pieces, all of it in order`, () => {
            const queue = new page.EventQueue(1);
            strokeEvents(queue, 100);
            // Known as fast, then slow.
            const before = deliver(queue, 100_000_000, why).taken;
            strokeEvents(queue, 200);
            const all = queue.pending.map((event) => event.id);
            assert.equal(queue.batch().length, 200);
            const {taken, requests} = deliver(queue, 20_000, why);
            assert.deepEqual(taken, all);
            assert.ok(before.length > 0 && requests[0] < 0, requests.join(" "));
            assert.equal(queue.pending.length, 0);
        });
    }

    test("a batch cut short ends between strokes, and the budget follows a link that slowed down", () => {
        const queue = new page.EventQueue(1);
        // Known as fast: a quarter of a megabyte in two seconds.
        queue.budget = 250_000;
        for (let i = 0; i < 200; i++) {
            queue.add({kind: "begin", stroke: {id: `s${i}`, tool: "pen", points: [{x: 0, y: 0, pressure: 1}]}});
            const points = Array.from({length: 60}, (_, j) => ({x: j / 60, y: i / 40, pressure: 1}));
            queue.add({kind: "points", strokeID: `s${i}`, points});
            queue.add({kind: "end", strokeID: `s${i}`});
        }
        const all = queue.pending.map((event) => event.id);
        // Now 34 kB a second: every request arrives, the first in about seven
        // of its eight seconds, and what follows takes about two.
        const capacity = 272_000;
        const {taken, requests, lastKinds} = deliver(queue, capacity, "slow");
        assert.deepEqual(taken, all);
        assert.ok(requests.length > 4 && requests.every((size) => size > 0), requests.join(" "));
        assert.ok(requests[0] > capacity / 2, requests.join(" "));
        assert.ok(requests.slice(1).every((size) => size <= capacity / 4), requests.join(" "));
        assert.ok(lastKinds.every((kind) => kind === "end"), lastKinds.join(" "));
    });

    test("a refusal the size of a batch cannot mend changes nothing", () => {
        const queue = new page.EventQueue(1);
        strokeEvents(queue, 10);
        for (const problem of [{status: 403}, {status: 404}, {status: 400, message: "Bad request"}, null])
            assert.equal(page.refusalOf(problem), "");
        assert.equal(queue.refused(queue.batch(), page.refusalOf({status: 403})), null);
        assert.equal(queue.batch().length, 10);
        assert.deepEqual(
            [{code: "network"}, {status: 408}, {status: 413}, {status: 400, message: "Bad content length"}].map(
                page.refusalOf),
            ["cut", "slow", "large", "large"]);
    });

    test("a lone command that can never go is left out and what follows still goes", () => {
        const cases = [
            // why, refusals before it is left out (0: never)
            ["large", 1],
            ["slow", 3],
            ["cut", 0],
        ];
        for (const [why, refusals] of cases) {
            const queue = new page.EventQueue(1);
            const huge = queue.add({kind: "importImage", imageData: "A".repeat(50_000)});
            queue.add({kind: "undo"});
            queue.add({kind: "redo"});
            const seen = [];
            for (let i = 0; i < 5; i++) {
                const batch = queue.batch();
                if (batch[0] !== huge) break;
                assert.deepEqual(batch, [huge], why);
                seen.push(queue.refused(batch, why));
            }
            if (refusals === 0) {
                assert.deepEqual(seen, [null, null, null, null, null], why);
                continue;
            }
            assert.equal(seen.length, refusals, why);
            assert.equal(seen.at(-1), huge, why);
            assert.deepEqual(queue.batch().map((event) => event.kind), ["undo", "redo"], why);
        }
    });
});

describe("what the browser learns from the page itself", () => {
    const resource = (name) => readFileSync(path.join(sourceDir, "resources", name), "utf8");
    const html = resource("controller.html");
    const attributes = (tag) => Object.fromEntries([...tag.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
    const tags = (name) => [...html.matchAll(new RegExp(`<${name}\\b[^>]*>`, "g"))].map((m) => attributes(m[0]));
    // What one module imports or re-exports by name, statically or not.
    const importsOf = (name) => [...resource(name).matchAll(/(?:\bfrom|\bimport)\s*\(?\s*["']\.\/([^"']+)["']/g)]
                                    .map((m) => m[1]);

    test("every module the page's script reaches is preloaded at once, and nothing else", () => {
        const entries = tags("script").filter((t) => t.type === "module").map((t) => t.src);
        assert.deepEqual(entries, ["controller.js"]);
        const reached = new Set();
        const walk = (name) => {
            if (reached.has(name)) return;
            reached.add(name);
            for (const imported of importsOf(name)) walk(imported);
        };
        walk(entries[0]);
        // A module found only after the one importing it arrived costs the
        // page a round trip and a parse, one chain link after another.
        const preloaded = tags("link").filter((t) => t.rel === "modulepreload").map((t) => t.href);
        assert.equal(new Set(preloaded).size, preloaded.length, "a module preloaded twice");
        assert.deepEqual([...preloaded].sort(), [...reached].filter((name) => name !== entries[0]).sort());
    });

    test("the first screen waits for no download: its rules are in the head, the sheets after it", () => {
        // A sheet linked in the head holds every paint until it arrives; one
        // after </main> only holds what comes after it. The logo is drawn by
        // the page itself, so no image is on the way to the first paint.
        const head = html.slice(0, html.indexOf("</head>"));
        assert.doesNotMatch(head, /<link\b[^>]*rel="(?:stylesheet|preload)"/);
        assert.doesNotMatch(head, /<script\b(?![^>]*type="module")[^>]*>/, "a script that holds the parser");
        const sheets = tags("link").filter((t) => t.rel === "stylesheet").map((t) => t.href);
        assert.deepEqual(sheets, ["tokens.css", "controller.css"]);
        const mainEnds = html.search(/^<\/main>/m);
        for (const sheet of sheets) assert.ok(html.indexOf(`"${sheet}"`) > mainEnds, sheet);
        const header = html.slice(html.indexOf("<header"), html.indexOf("</header>"));
        assert.doesNotMatch(header, /<img\b|<picture\b|\bsrc=|\bhref=/);
        const logo = attributes(header.match(/<svg\b[^>]*>/)?.[0] ?? "");
        assert.deepEqual([logo.role, logo["aria-label"]], ["img", "Vellora"]);
    });

    test("the texts written into the page are the ones the strings table holds", async () => {
        const {strings} = await import(`${pathToFileURL(path.join(sourceDir, "resources", "strings.js"))}`);
        const texts = [...html.matchAll(/<(\w+)\b([^>]*\bdata-s="(\w+)"[^>]*)>([^<]*)<\/\1>/g)];
        const labelled = tags("\\w+").filter((t) => t["data-s-label"] !== undefined);
        assert.ok(texts.length > 0 && labelled.length > 0);
        // Every key is found, so a text whose tag the pattern misses fails too.
        assert.equal(texts.length, [...html.matchAll(/\bdata-s="/g)].length);
        for (const [, , , key, text] of texts) assert.equal(text, strings[key], key);
        for (const t of labelled) assert.equal(t["aria-label"], strings[t["data-s-label"]], t["data-s-label"]);
    });

    test("the first screen's colours are those of the token sheet and the page's sheet", () => {
        // The head repeats the few colours the first screen needs; the
        // sheets that come after it must not change them under the reader.
        const inline = html.slice(html.indexOf("<style>"), html.indexOf("</style>"));
        const declared = (css) => {
            const read = (blocks) => new Map(blocks.flatMap((b) => [...b.matchAll(/(--[\w-]+):\s*([^;]+);/g)])
                                                 .map((m) => [m[1], m[2].trim().toUpperCase()]));
            const dark = /@media \(prefers-color-scheme: dark\) \{\s*:root \{([^}]*)\}\s*\}/g;
            const light = [...css.replace(dark, "").matchAll(/:root \{([^}]*)\}/g)].map((m) => m[1]);
            return {light: read(light), dark: read([...css.matchAll(dark)].map((m) => m[1]))};
        };
        const first = declared(inline);
        const sheets = [declared(resource("tokens.css")), declared(resource("controller.css"))];
        let compared = 0;
        for (const scheme of ["light", "dark"]) {
            for (const [name, value] of first[scheme]) {
                const sheet = sheets.find((s) => s[scheme].has(name));
                if (!sheet) continue;
                compared += 1;
                assert.equal(value, sheet[scheme].get(name), `${scheme} ${name}`);
            }
        }
        assert.ok(compared >= 10, `only ${compared} colours compared`);
    });

    test("the program serves every module the page reaches", () => {
        const served = new Set([...readFileSync(path.join(sourceDir, "src", "app", "StaticFiles.cpp"), "utf8")
                                      .matchAll(/\{"\/([\w.-]+\.js)"/g)]
                                    .map((m) => m[1]));
        const preloaded = tags("link").filter((t) => t.rel === "modulepreload").map((t) => t.href);
        for (const name of ["controller.js", ...preloaded]) assert.ok(served.has(name), `${name} is not served`);
    });
});
