// The any-browser link in Chromium against the real program started with
// --browser-guests: the link the program prints is opened, the guest joins
// with a name, waits, is let in by the presenter's answer to the request
// notification, draws with the mouse, undoes and clears; a link from an
// earlier run is out of date, and without the option the link is off.

import assert from "node:assert/strict";
import {before, describe, test} from "node:test";

import {joinPage, loadPageScripts, missingForBrowser, printedLink, programInBrowser, until, VelloraProcess} from "./support.mjs";

const missing = missingForBrowser();

const staleSentence = "This code is out of date. Scan the newest code under Let any browser draw on the computer.";
const offSentence =
    "This code is switched off. Ask the person presenting to turn on Let any browser draw in Vellora → Connections → Browser, then scan the code under it.";

describe("the any-browser link in Chromium", {skip: missing.length > 0 && `missing: ${missing.join(", ")}`}, () => {
    const suite = programInBrowser({args: ["--browser-guests"]});
    let presenter;
    let vellora;
    let browser;
    let page;
    before(async () => {
        ({presenter, vellora, browser} = suite);
        page = await loadPageScripts();
    });

    // A second plain guest, let in by the presenter, that reads the drawing.
    async function reader(link, fetcher = undefined) {
        const items = new Map();
        const storage = page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v)});
        const session = new page.Session({
            transport: page.plainTransport(page.launchFrom(link, {}), fetcher),
            identity: page.loadIdentity(storage, "Browser"),
            storage,
        });
        await session.join("Reader");
        const request = await presenter.nextRequest();
        assert.ok(request, "the reader was never announced");
        assert.equal(request.summary, "Reader wants to draw");
        presenter.answer(request.id, "allow");
        await until(async () => {
            await session.refresh();
            return session.status === "approved";
        }, "the reader let in");
        return session;
    }

    async function drawLine(tab, canvas, y) {
        const box = await canvas.boundingBox();
        await tab.mouse.move(box.x + box.width * 0.2, box.y + box.height * y);
        await tab.mouse.down();
        for (let i = 1; i <= 20; i++)
            await tab.mouse.move(box.x + box.width * (0.2 + i * 0.02), box.y + box.height * y);
        await tab.mouse.up();
    }

    test(
        "the printed link lets a browser join, wait, be let in, draw, undo and clear", {timeout: 120_000}, async () => {
            const {printed, loopback} = await printedLink(vellora);
            if (printed.startsWith("http://127.0.0.1:")) {
                assert.match(vellora.output, /No network address: the link below works only on this computer\.\n/);
            }

            const context = await browser.newContext({viewport: {width: 900, height: 700}});
            // Only the program on loopback is reached; nothing leaves the machine.
            await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
            const tab = await context.newPage();
            const problems = [];
            tab.on("pageerror", (error) => problems.push(String(error)));
            await tab.goto(loopback);
            await tab.getByLabel("Your name").fill("Dee");
            await tab.getByRole("button", {name: "Join"}).click();

            const request = await presenter.nextRequest();
            assert.ok(request, "no connection request was shown");
            assert.equal(request.summary, "Dee wants to draw");
            await tab.waitForFunction(() => document.getElementById("waiting-title")?.textContent === "Almost there");
            assert.equal(await tab.locator("#waiting-text").textContent(), "Waiting for the presenter to let you in.");
            presenter.answer(request.id, "allow");

            const canvas = tab.getByRole("img", {name: /Draw here/});
            await canvas.waitFor({state: "visible", timeout: 20_000});
            assert.equal(await tab.locator("#plain-note").isVisible(), true, "the page must say it is not encrypted");
            await drawLine(tab, canvas, 0.3);

            const client = await tab.evaluate(() => localStorage.getItem("vellora.client"));
            const other = await reader(loopback);
            const mine = () => other.document.strokes.filter((s) => s.id.startsWith(`${client}-`));
            const stroke = await until(async () => {
                await other.refresh();
                const found = mine().find((s) => !other.document.drafts.includes(s.id));
                return found ?? null;
            }, `a finished stroke of ${client}`);
            assert.equal(stroke.tool, "pen");
            assert.ok(stroke.points.length >= 10, `only ${stroke.points.length} points arrived`);
            const xs = stroke.points.map((p) => p.x);
            assert.ok(
                Math.abs(xs[0] - 0.2) < 0.02 && Math.abs(xs.at(-1) - 0.6) < 0.02, `x from ${xs[0]} to ${xs.at(-1)}`);
            assert.ok(stroke.points.every((p) => Math.abs(p.y - 0.3) < 0.02));
            assert.equal(other.document.plain, true);

            await tab.getByRole("button", {name: "Undo"}).click();
            await until(async () => {
                await other.refresh();
                return !other.document.strokes.some((s) => s.id === stroke.id);
            }, "undo reaching the drawing");

            await drawLine(tab, canvas, 0.5);
            await drawLine(tab, canvas, 0.7);
            await until(async () => {
                await other.refresh();
                return mine().filter((s) => !other.document.drafts.includes(s.id)).length === 2;
            }, "two new strokes");
            await tab.getByRole("button", {name: "Clear all"}).click();
            await until(async () => {
                await other.refresh();
                return other.document.strokes.length === 0;
            }, "clear reaching the drawing");
            assert.deepEqual(problems, []);
            await context.close();
        });

    test("a guest polling a drawing that did not change is answered in a few bytes and keeps what it holds",
        {timeout: 60_000}, async () => {
            const {loopback} = await printedLink(vellora);
            // Each state answer as it came: what was asked, its size and name.
            const answers = [];
            const fetcher = async (url, init) => {
                const response = await fetch(url, init);
                if (new URL(url).pathname.endsWith("/api/state")) {
                    const text = await response.clone().text();
                    answers.push({
                        asked: new URL(url).searchParams.get("knownDocument"),
                        bytes: Buffer.byteLength(text),
                        unchanged: JSON.parse(text).unchanged === true,
                        name: response.headers.get("x-vellora-document"),
                    });
                }
                return response;
            };
            const guest = await reader(loopback, fetcher);
            const draw = async (id, y) => {
                const stroke = new page.PenStroke(guest, id, "#1F6FEB", 4, {x: 0.1, y, pressure: 1});
                for (let j = 1; j <= 60; j++) stroke.move({x: 0.1 + j / 100, y: y + (j % 5) / 1000, pressure: 0.5});
                stroke.end();
                for (let i = 0; i < 20 && guest.waiting; i++) await guest.send();
            };
            const first = `${guest.identity.client}-held`;
            await draw(first, 0.4);
            const withoutClock = (document) => ({...document, serverTime: 0});

            // The room may still change (the guest shows as drawing for a
            // moment): polled until two answers in a row find it as it was.
            let held = null;
            await until(async () => {
                held = guest.document;
                await guest.refresh();
                return answers.at(-1).unchanged;
            }, "an unchanged answer");
            const last = answers.at(-1);
            const named = answers.findLast((a) => !a.unchanged);
            assert.match(named.name, /^[0-9a-f]{16}$/);
            assert.equal(last.asked, named.name, "the poll names the document the page holds");
            assert.equal(last.name, named.name);
            assert.ok(last.bytes < 100, `${last.bytes} bytes`);
            assert.ok(named.bytes > 1000, `${named.bytes} bytes`);
            assert.equal(guest.problem, null);
            assert.deepEqual(withoutClock(guest.document), withoutClock(held));
            assert.ok(guest.document.strokes.some((s) => s.id === first));
            assert.equal(typeof guest.document.serverTime, "number");

            // A change brings the whole drawing and a new name.
            const second = `${guest.identity.client}-new`;
            await draw(second, 0.6);
            await guest.refresh();
            assert.equal(answers.at(-1).unchanged, false);
            assert.notEqual(answers.at(-1).name, named.name);
            assert.ok(guest.document.strokes.some((s) => s.id === second));
            assert.ok(guest.document.strokes.some((s) => s.id === first));
        });

    test("after a restart the old link is out of date, in the page and in the API", {timeout: 60_000}, async () => {
        const before = await printedLink(vellora);
        await vellora.end();
        await vellora.start();
        const now = await printedLink(vellora, before.printed);
        assert.notEqual(new URL(now.loopback).searchParams.get("t"), new URL(before.loopback).searchParams.get("t"));

        const context = await browser.newContext();
        await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
        const tab = await context.newPage();
        const answer = await tab.goto(before.loopback);
        assert.equal(answer.status(), 403);
        assert.equal(await tab.locator("h1").textContent(), "You can’t draw from this browser yet");
        assert.equal(await tab.locator("p").textContent(), staleSentence);
        await context.close();

        const api = await fetch(before.loopback.replace("/plain/?", "/plain/api/state?client=x&"));
        assert.equal(api.status, 403);
        assert.deepEqual(await api.json(), {error: staleSentence, code: "plainStale"});
        // The new link works.
        assert.equal((await fetch(now.loopback)).status, 200);
    });

    test("the picture tool stays with the encrypted channel", {timeout: 90_000}, async () => {
        // The presenter's toolbar lists it, so only its trait keeps it off
        // this link's page.
        const withImage = new VelloraProcess({sessionBus: presenter.bus, args: ["--browser-guests"]});
        withImage.changeSettings({toolbarItems: ["pen", "image", "text"]});
        let context;
        try {
            await withImage.start();
            const {loopback} = await printedLink(withImage);
            context = await browser.newContext({viewport: {width: 900, height: 700}});
            const answers = [];
            await context.route(/\/plain\/api\/(state|events)/, async (route) => {
                const response = await route.fetch();
                const body = await response.json();
                answers.push(body);
                await route.fulfill({response, json: body});
            });
            await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
            const {tab, problems} = await joinPage(context, presenter, loopback, "Ivy");
            const toolbar = tab.getByRole("toolbar", {name: "Tools"});
            await toolbar.getByRole("button", {name: "Text"}).waitFor({timeout: 20_000});
            const document = answers.findLast((a) => Array.isArray(a.toolbar));
            assert.ok(document, "no state document reached the page");
            assert.deepEqual(document.toolbar, ["pen", "image", "text"]);
            assert.deepEqual(
                await toolbar.getByRole("button").evaluateAll((buttons) => buttons.map((b) => b.dataset.tool)),
                ["pen", "text"]);
            assert.equal(document.tools?.image?.secure, true, JSON.stringify(document.tools?.image));
            assert.deepEqual(problems, []);
        } finally {
            // The page keeps polling: its routes go before the program does.
            await context?.unrouteAll({behavior: "ignoreErrors"});
            await context?.close();
            await withImage.stop();
        }
    });

    test("on a computer without a network a page on its loopback link is told the program stopped",
         {timeout: 90_000}, async () => {
             const alone = new VelloraProcess({sessionBus: presenter.bus, args: ["--browser-guests"]});
             try {
                 await alone.start();
                 const {loopback} = await printedLink(alone);
                 const context = await browser.newContext({viewport: {width: 900, height: 700}});
                 await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
                 // What Chromium reports on a computer whose only interface is
                 // loopback, where the program prints exactly this link.
                 await context.addInitScript(
                     () => Object.defineProperty(Navigator.prototype, "onLine", {get: () => false}));
                 const {tab, problems} = await joinPage(context, presenter, loopback, "Kit");
                 assert.equal(await tab.evaluate(() => navigator.onLine), false);
                 await alone.end();
                 const stopped = "Vellora stopped on the computer. When the presenter opens it again, " +
                     "scan its new code under Let any browser draw.";
                 await tab.locator("#paused").filter({hasText: stopped}).waitFor({timeout: 30_000});
                 assert.equal(await tab.locator("#status").textContent(), stopped);
                 assert.deepEqual(problems, []);
                 await context.close();
             } finally {
                 await alone.stop();
             }
         });

    test("without --browser-guests no link is printed and the link is off", {timeout: 60_000}, async () => {
        const plainOff = new VelloraProcess({sessionBus: presenter.bus});
        try {
            await plainOff.start();
            const {loopback} = await printedLink(vellora);
            const elsewhere = loopback.replace(`:${vellora.port}/`, `:${plainOff.port}/`);
            const context = await browser.newContext();
            await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
            const tab = await context.newPage();
            const answer = await tab.goto(elsewhere);
            assert.equal(answer.status(), 403);
            assert.equal(await tab.locator("p").textContent(), offSentence);
            await context.close();

            const api = await fetch(elsewhere.replace("/plain/?", "/plain/api/state?client=x&"));
            assert.equal(api.status, 403);
            assert.deepEqual(await api.json(), {error: offSentence, code: "plainOff"});
            // Its links are out by now: the first look happens at start.
            await until(() => /Pair a device: |No pairing link: /.test(plainOff.output), "the program's links");
            assert.doesNotMatch(plainOff.output, /Any browser: /);
        } finally {
            await plainOff.stop();
        }
    });
});
