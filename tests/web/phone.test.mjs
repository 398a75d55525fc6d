// The any-browser page on phone-sized Chromium against the real program on a
// 16:9 screen: the canvas has the screen's shape and keeps its place whatever
// the tool, the text editor's controls stay on the screen wherever the text
// starts, and once the page cannot draw (the program stopped, started again
// with a new code, or the link switched off) every control looks as out of
// reach as it is and one sentence says what to do. With a window manager and
// a slideshow window, a slide step that cannot reach the slideshow says so on
// the phone. A phone turned away joins again with one press, and one the
// presenter allows hears so at once.

import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync} from "node:fs";
import os from "node:os";
import path from "node:path";
import {after, before, describe, test} from "node:test";

import {binaryDir, joinPage, missingForBrowser, printedLink, programInBrowser, until, Xvfb} from "./support.mjs";

const missing = missingForBrowser();
const skipWithout = (...reasons) => (missing.length > 0 && `missing: ${missing.join(", ")}`) || Xvfb.missing() ||
    reasons.find(Boolean) || false;

const phone = {width: 390, height: 844};
// A phone held either way and a tablet on its side.
const viewports = [
    {name: "phone upright", viewport: phone},
    {name: "phone on its side", viewport: {width: 844, height: 390}},
    {name: "tablet on its side", viewport: {width: 1024, height: 768}},
];

// A tab on the any-browser link in a context of its own, let in by the
// presenter.
async function phoneTab(suite, viewport, name) {
    const {loopback} = await printedLink(suite.vellora);
    const context = await suite.browser.newContext({viewport, isMobile: true, hasTouch: true});
    await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
    return joinPage(context, suite.presenter, loopback, name);
}

// Where the canvas is on the page and how many pixels it draws with.
const canvasPlace = (tab) => tab.locator("#canvas").evaluate((canvas) => {
    const box = canvas.getBoundingClientRect();
    return {x: box.x, y: box.y + scrollY, width: box.width, height: box.height, pixels: [canvas.width, canvas.height]};
});

// The controls of the drawing area that still look as if they could be
// used: shown and faded less than halfway.
const lookUsable = (tab) => tab.locator("#draw").evaluate(
    (draw) => [...draw.querySelectorAll("button, select, input, canvas, img")]
                  .filter((e) => e.getClientRects().length > 0)
                  .filter((e) => {
                      let opacity = 1;
                      for (let n = e; n; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
                      return opacity > 0.5;
                  })
                  .map((e) => e.getAttribute("aria-label") || e.textContent.trim() || e.id || e.tagName));

describe("the any-browser page on a phone", {skip: skipWithout()}, () => {
    const suite = programInBrowser({args: ["--browser-guests"], display: true, screenSize: "1280x720"});
    const aspect = 1280 / 720;

    test("the canvas has the screen's shape and its place whatever the tool", {timeout: 150_000}, async () => {
        for (const c of viewports) {
            const {context, tab, problems} = await phoneTab(suite, c.viewport, c.name);
            const toolbar = tab.getByRole("toolbar", {name: "Tools"});
            const places = [];
            for (const button of await toolbar.getByRole("button").all()) {
                await button.click();
                await until(async () => (await button.getAttribute("aria-pressed")) === "true", "the tool chosen");
                places.push({tool: await button.textContent(), ...await canvasPlace(tab)});
            }
            const [first] = places;
            const where = `${c.name}: ${JSON.stringify(places)}`;
            assert.ok(places.length >= 10, where);
            for (const place of places) {
                assert.deepEqual({...place, tool: first.tool}, first, where);
            }
            // The screen's shape to within a pixel, in the page and in the
            // canvas's own pixels.
            assert.ok(Math.abs(first.width / aspect - first.height) <= 1, where);
            assert.ok(Math.abs(first.pixels[0] / aspect - first.pixels[1]) <= 1, where);
            assert.ok(first.width >= Math.min(300, c.viewport.width * 0.6), where);
            assert.ok(first.x >= 0 && first.x + first.width <= c.viewport.width, where);
            assert.ok(first.y >= 0 && first.y + first.height <= c.viewport.height, where);
            // The library's caption means nothing on a page without one.
            assert.equal(await tab.locator("#notice").textContent(), "");
            assert.deepEqual(problems, []);
            await context.close();
        }
    });

    test("the text editor's controls stay on the screen wherever the text starts", {timeout: 90_000}, async () => {
        for (const c of viewports.slice(0, 2)) {
            const {context, tab, canvas, problems} = await phoneTab(suite, c.viewport, `Text ${c.name}`);
            await tab.getByRole("toolbar", {name: "Tools"}).getByRole("button", {name: "Text"}).click();
            const controls = [tab.getByLabel("Text to place"), tab.getByRole("button", {name: "Place text"}),
                              tab.getByRole("button", {name: "Cancel"})];
            for (const [x, y] of [[0.5, 0.5], [0.99, 0.5], [0.99, 0.99], [0.5, 0.99], [0.01, 0.01]]) {
                const box = await canvas.boundingBox();
                await tab.mouse.click(box.x + box.width * x, box.y + box.height * y);
                for (const control of controls) {
                    const place = await control.boundingBox();
                    const where = `${c.name} at ${x},${y}: ${JSON.stringify(place)}`;
                    assert.ok(place, where);
                    assert.ok(place.x >= 0 && place.x + place.width <= c.viewport.width, where);
                    assert.ok(place.y >= 0 && place.y + place.height <= c.viewport.height, where);
                }
                // Cancel is reached where it is, and closes the editor.
                await controls[2].click();
                await controls[0].waitFor({state: "hidden"});
            }
            assert.deepEqual(problems, []);
            await context.close();
        }
    });

    // The editor opens where the finger is, moved in to stay on the canvas:
    // low on the right it lies under the finger as the tap ends.
    test("a tap anywhere on the canvas opens the text editor", {timeout: 90_000}, async () => {
        const {context, tab, canvas, problems} = await phoneTab(suite, phone, "Tap text");
        await tab.getByRole("toolbar", {name: "Tools"}).getByRole("button", {name: "Text"}).click();
        const field = tab.getByLabel("Text to place");
        const opened = [];
        for (const [x, y] of [[0.175, 0.797], [0.505, 0.797], [0.8, 0.797], [0.505, 0.6], [0.5, 0.5], [0.99, 0.99],
                              [0.01, 0.99], [0.99, 0.01], [0.3, 0.95]]) {
            const box = await canvas.boundingBox();
            await tab.touchscreen.tap(box.x + box.width * x, box.y + box.height * y);
            // Whatever the tap's end does has happened once the page has
            // painted twice more.
            await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const open = await field.isVisible() && await field.evaluate((f) => document.activeElement === f);
            opened.push(`${x},${y}: ${open ? "open" : "closed"}`);
            if (open) {
                await tab.getByRole("button", {name: "Cancel"}).tap();
                await field.waitFor({state: "hidden"});
            }
        }
        assert.ok(opened.every((o) => o.endsWith("open")), opened.join("; "));
        // A text typed in the editor a low tap opened is placed.
        const box = await canvas.boundingBox();
        await tab.touchscreen.tap(box.x + box.width * 0.8, box.y + box.height * 0.797);
        await field.fill("Low right");
        await tab.getByRole("button", {name: "Place text"}).tap();
        await field.waitFor({state: "hidden"});
        assert.deepEqual(problems, []);
        await context.close();
    });

    test("a long name typed or pasted is cut between characters, as the presenter reads it", {timeout: 90_000},
         async () => {
             // Every letter but the spaces carries marks, and the 40th ends
             // past the field's 40th UTF-16 unit.
             const zoe = "Zoe\u0308 Magdale\u0300ne\u0308 ";
             const kept = zoe.repeat(2) + "Zoe\u0308 Magdale\u0300n";
             const flags = "a".repeat(38) + "\u{1F1EB}\u{1F1F7}\u{1F1E9}\u{1F1EA}\u{1F1EB}\u{1F1F7}";
             const {loopback, context, tab, problems} = await newPhone();
             await tab.goto(loopback);
             const field = tab.getByLabel("Your name");
             // Pasted whole, and typed a character at a time past the end as
             // a phone's keyboard sends them: each one whole.
             const typeEach = async (text) => {
                 for (const {segment} of new Intl.Segmenter("en", {granularity: "grapheme"}).segment(text))
                     await tab.keyboard.insertText(segment);
             };
             for (const [how, enter] of [["pasted", (text) => tab.keyboard.insertText(text)], ["typed", typeEach]]) {
                 for (const [text, want] of [[zoe.repeat(3), kept],
                                             [flags, "a".repeat(38) + "\u{1F1EB}\u{1F1F7}\u{1F1E9}\u{1F1EA}"]]) {
                     await field.fill("");
                     await field.focus();
                     await enter(text);
                     assert.equal(await field.inputValue(), want, `${how}: ${JSON.stringify(text)}`);
                 }
             }
             await field.fill("");
             await field.focus();
             await tab.keyboard.insertText(zoe.repeat(3));
             await tab.getByRole("button", {name: "Join"}).click();
             const request = await suite.presenter.nextRequest();
             assert.ok(request, "the join was never announced");
             assert.equal(request.summary, `${kept.normalize("NFC")} wants to draw`);
             suite.presenter.answer(request.id, "deny");
             assert.deepEqual(problems, []);
             await context.close();
         });

    // A new phone's tab, with the link it is to open.
    async function newPhone() {
        const {loopback} = await printedLink(suite.vellora);
        const context = await suite.browser.newContext({viewport: phone, isMobile: true, hasTouch: true});
        await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
        const tab = await context.newPage();
        const problems = [];
        tab.on("pageerror", (error) => problems.push(String(error)));
        return {loopback, context, tab, problems};
    }

    // A new phone on the link, its name typed and Join pressed; the
    // presenter's request for it.
    async function askToJoin(name) {
        const {loopback, context, tab, problems} = await newPhone();
        // Every join the page sends, and when.
        const joins = [];
        tab.on("request", (r) => {
            if (r.url().includes("/plain/api/join")) joins.push({sent: Date.now(), request: r});
        });
        await tab.goto(loopback);
        await tab.getByLabel("Your name").fill(name);
        await tab.getByRole("button", {name: "Join"}).click();
        const request = await suite.presenter.nextRequest();
        assert.ok(request, `${name} was never announced`);
        assert.equal(request.summary, `${name} wants to draw`);
        return {context, tab, request, problems, joins};
    }

    test("Join again pressed as soon as the presenter turned the phone away reaches the presenter",
         {timeout: 90_000}, async () => {
             const {context, tab, request, problems} = await askToJoin("Kit");
             suite.presenter.answer(request.id, "deny");
             const again = tab.getByRole("button", {name: "Join again"});
             await again.waitFor({timeout: 20_000});
             await again.click();
             // The page waits out the computer's pause itself, and says so.
             const soon = tab.getByRole("button", {name: "Asking the presenter again in a moment…"});
             await soon.waitFor({timeout: 5_000});
             assert.equal(await soon.isDisabled(), true);
             const second = await suite.presenter.nextRequest();
             assert.ok(second, "the press never reached the presenter");
             assert.equal(second.summary, "Kit wants to draw");
             suite.presenter.answer(second.id, "allow");
             await tab.getByRole("img", {name: /Draw here/}).waitFor({timeout: 20_000});
             assert.deepEqual(problems, []);
             await context.close();
         });

    // The presenter allows at a different moment of the page's wait each
    // time; the answer that lets the phone in is to a question the page had
    // already asked, held until the presenter decided.
    test("Allow reaches the waiting phone at once, wherever it falls in the page's wait", {timeout: 150_000},
         async () => {
             const took = [];
             for (const pause of [0, 600, 1200, 1800]) {
                 const {context, tab, request, problems, joins} = await askToJoin(`Lee ${pause}`);
                 await new Promise((resolve) => setTimeout(resolve, 2500 + pause));
                 const allowed = Date.now();
                 suite.presenter.answer(request.id, "allow");
                 await tab.getByRole("img", {name: /Draw here/}).waitFor({timeout: 20_000});
                 took.push(Date.now() - allowed);
                 const letIn = [];
                 for (const join of joins) {
                     const response = await join.request.response();
                     const body = response ? await response.json().catch(() => null) : null;
                     if (body?.admission === "approved") letIn.push(join);
                 }
                 assert.ok(letIn.length > 0, "no join was answered with the approval");
                 assert.ok(letIn[0].sent < allowed, "the approval came only to a question asked after Allow");
                 assert.deepEqual(problems, []);
                 await context.close();
             }
             console.log(`Allow → the phone draws (ms): ${took.join(", ")}`);
         });

    test("once the page cannot draw, every control looks out of reach and one sentence says what to do",
         {timeout: 150_000}, async () => {
             const {vellora} = suite;
             const {context, tab, problems} = await phoneTab(suite, phone, "Ivy");
             // Live view's picture stays behind the canvas once frozen.
             await tab.getByRole("group", {name: "Drawing actions"}).getByRole("button", {name: "Live view"}).click();
             await tab.locator("#frame").waitFor({timeout: 40_000});
             const shows = async (sentence, on = tab) => {
                 await on.locator("#paused").filter({hasText: sentence}).waitFor({timeout: 30_000});
                 assert.equal(await on.locator("#status").textContent(), sentence);
                 assert.equal(await on.locator("#draw").evaluate((e) => e.inert), true, "the controls take input");
                 assert.deepEqual(await lookUsable(on), [], sentence);
             };

             // Stopped: the code it had will not open the next run.
             await vellora.end();
             await shows("Vellora stopped on the computer. When the presenter opens it again, " +
                         "scan its new code under Let any browser draw.");
             // Started again: there is a new code to scan.
             await vellora.start();
             await shows("Vellora has started again with a new code: " +
                         "scan it under Let any browser draw on the computer.");
             assert.deepEqual(problems, []);
             await context.close();

             // A page that draws while the link goes off (here by a start
             // without it, which the page meets as it meets the switch).
             const other = await phoneTab(suite, phone, "Joy");
             await vellora.end();
             const args = vellora.args;
             vellora.args = [];
             try {
                 await vellora.start();
                 await shows("This code is switched off. Ask the person presenting to turn on Let any browser draw " +
                                 "in Vellora → Connections → Browser, then scan the code under it.",
                             other.tab);
             } finally {
                 vellora.args = args;
             }
             assert.deepEqual(other.problems, []);
             await other.context.close();
         });
});

// A slideshow window as LibreOffice Impress shows one, from a process named
// like Impress's; it writes down each key it gets.
class Slideshow {
    static program() { return path.join(binaryDir, "tests", "slideshow-stand-in"); }

    start(display) {
        this.folder = mkdtempSync(path.join(os.tmpdir(), "vellora-slideshow-"));
        // The kernel names a process after the file it was started from.
        const named = path.join(this.folder, "soffice.bin");
        symlinkSync(Slideshow.program(), named);
        this.keysFile = path.join(this.folder, "keys");
        this.child = spawn(named, [this.keysFile], {env: {DISPLAY: display}, stdio: "ignore"});
    }

    keys() { return existsSync(this.keysFile) ? readFileSync(this.keysFile, "utf8").split("\n").filter(Boolean) : []; }

    async stop() {
        if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
            const ended = new Promise((resolve) => this.child.on("exit", resolve));
            this.child.kill("SIGTERM");
            await ended;
        }
        if (this.folder) rmSync(this.folder, {recursive: true, force: true});
    }
}

describe(
    "the slides remote on a phone",
    {skip: skipWithout(Xvfb.missingWindowManager(), !existsSync(Slideshow.program()) && "no slideshow stand-in")},
    () => {
        const suite = programInBrowser(
            {args: ["--browser-guests"], display: true, windowManager: true, settings: {slideRemoteEnabled: true}});
        const slideshow = new Slideshow();
        before(() => slideshow.start(suite.x.display));
        after(() => slideshow.stop());

        test("a step the slideshow cannot take says it is not in front", {timeout: 120_000}, async () => {
            const {context, tab, problems} = await phoneTab(suite, phone, "Kit");
            const actions = tab.getByRole("group", {name: "Drawing actions"});
            const next = actions.getByRole("button", {name: "Next slide"});
            // Every sentence the remote shows, as it shows it: some last only
            // until the computer's next look.
            const said = [];
            await tab.exposeFunction("slidesSaid", (text) => said.push(text));
            await tab.evaluate(() => {
                const status = document.querySelector(".slides-status");
                new MutationObserver(() => window.slidesSaid(status.textContent))
                    .observe(status, {childList: true, characterData: true, subtree: true});
            });
            // The program's own window came up over the slideshow.
            assert.equal(await suite.screen.order("focus Slideshow"), "ok");
            const ready = "Ready: slideshow playing in LibreOffice Impress";
            await tab.locator(".slides-status").filter({hasText: ready}).waitFor({timeout: 30_000});

            // In front, a step reaches it.
            await next.click();
            await until(() => slideshow.keys().length === 1, "the key at the slideshow");
            assert.deepEqual(slideshow.keys(), ["Right"]);

            // The slideshow each answer names: a step that could not be made
            // gives it a new name. An answer that says the page's document is
            // unchanged names the one before it.
            const sessions = [];
            tab.on("response", async (response) => {
                if (!/\/plain\/api\/(state|events)/.test(response.url())) return;
                const answer = await response.json().catch(() => null);
                if (answer?.unchanged === true && sessions.length > 0) sessions.push(sessions.at(-1));
                else if (typeof answer?.slides?.session === "string") sessions.push(answer.slides.session);
            });
            // The presenter clicks another window: the phone is told before
            // it taps, and when it taps anyway.
            assert.equal(await suite.screen.order("focus Notes"), "ok");
            const behind = "Click your slideshow in LibreOffice Impress to change slides.";
            await tab.locator(".slides-status").filter({hasText: behind}).waitFor({timeout: 30_000});
            const toldAt = said.lastIndexOf(behind);
            await until(() => sessions.length > 0, "an answer");
            const tapped = sessions.at(-1);
            await next.click();
            await until(() => sessions.some((session) => session !== tapped), "the step tried");
            assert.match(await tab.locator(".slides-status").textContent(),
                         /^Click your slideshow in LibreOffice Impress(, then try again| to change slides)\.$/);
            assert.deepEqual(slideshow.keys(), ["Right"]);
            assert.ok(!said.slice(toldAt).some((text) => text === "" || text === ready),
                      `the remote fell silent or said it was ready: ${JSON.stringify(said)}`);
            assert.deepEqual(problems, []);
            await context.close();
        });
    });
