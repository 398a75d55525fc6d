// The whole controller page in Chromium against the real program: every tool
// of the computer's toolbar, used with the mouse as a guest on the encrypted
// link would, ends in the drawing the hub keeps, read back by a second
// device; a computer that stops is told apart and its controls wait; a tool
// the presenter switched off is gone when the computer answers again. On a
// private X server, Live view's picture shows behind the canvas and stops
// coming when it is off, and the slides remote's buttons reach the hub; a
// tool the presenter switches off in Settings leaves the open page and comes
// back, and every tool's mark shows on the presenter's screen.

import assert from "node:assert/strict";
import {deflateSync} from "node:zlib";
import {before, describe, test} from "node:test";

import {controllerOrigin, joinPage, loadPageScripts, missingAccessibility, missingForBrowser, printedLink, programInBrowser, serveControllerOrigin, until, Xvfb} from "./support.mjs";

const missing = missingForBrowser();
const page = await loadPageScripts();

// A small PNG of one colour, made here: a picture a phone would send.
function png(width, height, [r, g, b]) {
    const crcTable = Array.from({length: 256}, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const crc = (bytes) => {
        let c = 0xffffffff;
        for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    };
    const chunk = (type, data) => {
        const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
        const out = Buffer.alloc(body.length + 8);
        out.writeUInt32BE(data.length, 0);
        body.copy(out, 4);
        out.writeUInt32BE(crc(body), body.length + 4);
        return out;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({length: width}, () => [r, g, b]).flat())]);
    const pixels = deflateSync(Buffer.concat(Array.from({length: height}, () => row)));
    return Buffer.concat([
        Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels),
        chunk("IEND", Buffer.alloc(0))
    ]);
}

// A second device the presenter lets in, that reads the drawing back.
async function reader(presenter, transport) {
    const items = new Map();
    const storage = page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v)});
    const session = new page.Session({transport, identity: page.loadIdentity(storage, "Browser"), storage});
    await session.join("Reader");
    const request = await presenter.nextRequest();
    assert.ok(request, "the reader was never announced");
    presenter.answer(request.id, "allow");
    await until(async () => {
        await session.follow();
        return session.status === "approved" && session.document;
    }, "the reader let in");
    return session;
}

// The same from a pairing link, with the page served from its own origin.
async function joinedTab(browser, presenter, link, name) {
    const context = await browser.newContext({viewport: {width: 1100, height: 800}});
    await serveControllerOrigin(context);
    await context.grantPermissions(["local-network-access"], {origin: controllerOrigin});
    return joinPage(context, presenter, link, name);
}

// The mouse on the canvas, in fractions of its size.
function pointer(tab, canvas) {
    const at = async ([x, y]) => {
        const box = await canvas.boundingBox();
        return [box.x + box.width * x, box.y + box.height * y];
    };
    return {
        async click(point) { await tab.mouse.click(...(await at(point))); },
        async press(from) {
            await tab.mouse.move(...(await at(from)));
            await tab.mouse.down();
        },
        async moveTo(to, steps = 12) { await tab.mouse.move(...(await at(to)), {steps}); },
        async drag(from, to) {
            await this.press(from);
            await this.moveTo(to);
            await tab.mouse.up();
        },
    };
}

const near = (a, b, within = 0.03) => Math.abs(a - b) <= within;

// A tab on the any-browser link, let in by the presenter, that keeps every
// answer of the hub in `answers` as the page got it. The page keeps polling:
// its routes go before its context closes.
async function plainTab(browser, presenter, vellora, name) {
    const {loopback} = await printedLink(vellora);
    const context = await browser.newContext({viewport: {width: 1100, height: 800}});
    const answers = [];
    await context.route(/\/plain\/api\/(state|events)/, async (route) => {
        const response = await route.fetch();
        const body = await response.json();
        answers.push(body);
        await route.fulfill({response, json: body});
    });
    await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
    return {...await joinPage(context, presenter, loopback, name), answers};
}

// Colours as the screen shows them, 0xRRGGBB.
const channels = (c) => [(c >> 16) & 255, (c >> 8) & 255, c & 255];
const colourNear = (a, b, within) => channels(a).every((v, i) => Math.abs(v - channels(b)[i]) <= within);
// Red clearly ahead of green and blue: the page's first colour, whole or
// blended over the grey desktop.
const reddish = (c) => {
    const [r, g, b] = channels(c);
    return r - Math.max(g, b) >= 40;
};

const zoomAdvice = "Turn on Live view and wait for your screen to appear before zooming.";
const projectSaved = "Project saved with its drawings, image placement and spotlight settings.";

describe("the whole page in Chromium", {skip: missing.length > 0 && `missing: ${missing.join(", ")}`}, () => {
    const suite = programInBrowser();
    let presenter;
    let vellora;
    let browser;
    before(() => ({presenter, vellora, browser} = suite));

    test("every tool of the toolbar ends in the drawing the hub keeps", {timeout: 150_000}, async () => {
        const {context, tab, canvas, problems} = await joinedTab(browser, presenter, vellora.link(), "Dee");
        // Nothing has happened that this page should hear of.
        assert.equal(await tab.locator("#notice").textContent(), "");
        const client = await tab.evaluate(() => localStorage.getItem("vellora.client"));
        const other = await reader(presenter, await page.secureTransport(page.launchFrom(vellora.link(), {})));
        const mouse = pointer(tab, canvas);
        const toolbar = tab.getByRole("toolbar", {name: "Tools"});
        const options = tab.getByRole("group", {name: "Tool options"});
        const mine = (doc) => doc.strokes.filter((s) => s.id.startsWith(`${client}-`) && !doc.drafts.includes(s.id));
        const ofTool = (doc, tool) => mine(doc).filter((s) => s.tool === tool);

        // Each case uses one tool as a person would and says what the
        // drawing holds afterwards. They run in order on one drawing: the
        // eraser takes away the pen's line and leaves the highlighter's.
        const cases = [
            {
                tool: "Pen",
                use: () => mouse.drag([0.1, 0.2], [0.4, 0.2]),
                holds: (doc) => {
                    const [line] = ofTool(doc, "pen");
                    return line && line.points.length >= 5 && near(line.points[0].x, 0.1) &&
                        near(line.points.at(-1).x, 0.4) && line.points.every((p) => near(p.y, 0.2));
                },
            },
            {
                tool: "Highlighter",
                use: () => mouse.drag([0.1, 0.35], [0.4, 0.35]),
                holds: (doc) => ofTool(doc, "highlighter").some((s) => s.points.every((p) => near(p.y, 0.35))),
            },
            {
                tool: "Shapes",
                use: async () => {
                    await options.getByRole("button", {name: "Ellipse"}).click();
                    await mouse.drag([0.5, 0.1], [0.7, 0.3]);
                },
                // A shape is its first and last point; the drag between them
                // need not travel.
                holds: (doc) => ofTool(doc, "ellipse")
                                    .some(
                                        (s) => near(s.points[0].x, 0.5) && near(s.points.at(-1).x, 0.7) &&
                                            near(s.points.at(-1).y, 0.3) && s.points.length <= 13),
            },
            {
                tool: "Arrow",
                use: () => mouse.drag([0.5, 0.6], [0.8, 0.5]),
                holds: (doc) => ofTool(doc, "arrow").some((s) => near(s.points.at(-1).x, 0.8)),
            },
            {
                tool: "Numbered steps",
                use: async () => {
                    await mouse.click([0.2, 0.6]);
                    await until(async () => {
                        await other.refresh();
                        return ofTool(other.document, "step").length === 1;
                    }, "the first step");
                    await mouse.click([0.3, 0.6]);
                },
                holds: (doc) => ofTool(doc, "step").map((s) => s.text).join() === "1,2",
            },
            {
                tool: "Text",
                use: async () => {
                    await mouse.click([0.6, 0.75]);
                    await tab.getByLabel("Text to place").fill("Hello");
                    await tab.keyboard.press("Enter");
                    await until(async () => {
                        await other.refresh();
                        return ofTool(other.document, "text").length === 1;
                    }, "the text placed");
                    // Dragged by the text itself, it moves.
                    const [placed] = ofTool(other.document, "text");
                    await mouse.drag([placed.points[0].x + 0.01, placed.points[0].y + 0.01], [0.71, 0.86]);
                },
                holds: (doc) =>
                    ofTool(doc, "text")
                        .some((s) => s.text === "Hello" && near(s.points[0].x, 0.7) && near(s.points[0].y, 0.85)),
            },
            {
                tool: "Eraser",
                use: () => mouse.drag([0.25, 0.12], [0.25, 0.28]),
                holds: (doc) => ofTool(doc, "pen").length === 0 && ofTool(doc, "highlighter").length === 1,
            },
            {
                tool: "Laser pointer",
                use: async () => {
                    await mouse.press([0.3, 0.45]);
                    await mouse.moveTo([0.5, 0.45]);
                    // While it is held the others see the dot move; it
                    // leaves nothing behind.
                    await until(async () => {
                        await other.refresh();
                        return other.document.strokes.some((s) => s.tool === "laser" && s.id.startsWith(client));
                    }, "the laser shown while held");
                    await tab.mouse.up();
                },
                holds: (doc) => !doc.strokes.some((s) => s.tool === "laser") && doc.drafts.length === 0,
            },
            {
                tool: "Spotlight",
                use: async () => {
                    await options.getByRole("button", {name: "Spotlight on"}).click();
                    await mouse.drag([0.5, 0.5], [0.3, 0.4]);
                },
                holds: (doc) => doc.spotlight.enabled && near(doc.spotlight.x, 0.3) && near(doc.spotlight.y, 0.4),
            },
            {
                tool: "Zoom",
                // Zooming needs the screen's picture; the hub says so to the
                // device that zoomed, and to no other.
                use: async () => {
                    await options.getByRole("button", {name: "2×"}).click();
                    await until(async () => (await tab.locator("#notice").textContent()) === zoomAdvice,
                                "the zooming page hears why nothing was zoomed");
                },
                holds: (doc) => doc.zoom.scale === 1 && doc.notice !== zoomAdvice,
            },
            {
                tool: "Whiteboard",
                // The zoom advice is behind the page once it does something
                // else.
                use: async () => {
                    await options.getByRole("button", {name: "Dark"}).click();
                    await until(async () => (await tab.locator("#notice").textContent()) !== zoomAdvice,
                                "the zoom advice gone after the next step");
                },
                holds: (doc) => doc.board === "dark",
            },
            {
                tool: "Timer",
                use: async () => {
                    await options.getByRole("button", {name: "3 min"}).click();
                    await mouse.click([0.2, 0.8]);
                },
                holds: (doc) => doc.timer?.duration === 180 && near(doc.timer.x, 0.2) && near(doc.timer.y, 0.8),
            },
            {
                tool: "Image",
                use: async () => {
                    await options.locator("input[type=file]")
                        .setInputFiles(
                            {name: "Holiday.png", mimeType: "image/png", buffer: png(64, 48, [200, 40, 40])});
                    await until(async () => {
                        await other.refresh();
                        return other.document.image;
                    }, "the picture placed");
                    await mouse.drag([0.5, 0.5], [0.6, 0.3]);
                    await options.getByRole("button", {name: "Save project"}).click();
                    // The outcome shows on the page that asked, and no other
                    // device hears it.
                    await until(async () => (await tab.locator("#notice").textContent()) === projectSaved,
                                "the page's own outcome on the page");
                    await other.refresh();
                    assert.notEqual(other.document.notice, projectSaved);
                },
                // Saved under a date as the page writes dates (en-GB).
                holds: (doc) => doc.library.some((e) => e.name === "Holiday") && doc.image && near(doc.image.x, 0.6) &&
                    near(doc.image.y, 0.3) && doc.projects.length === 1 &&
                    /^Project \d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}$/.test(doc.projects[0].name),
            },
        ];
        // Every tool of the computer's table that stays chosen has its case
        // here, so a tool added to the table is tried on the page too.
        await other.refresh();
        const table = other.document.tools;
        const chosen = Object.keys(table).filter((id) => table[id].action !== true).map((id) => table[id].title);
        assert.deepEqual(cases.map((c) => c.tool).sort(), chosen.sort());
        for (const c of cases) {
            const button = toolbar.getByRole("button", {name: c.tool, exact: true});
            await button.click();
            assert.equal(await button.getAttribute("aria-pressed"), "true", c.tool);
            await c.use();
            let doc;
            await until(async () => {
                await other.refresh();
                doc = other.document;
                return c.holds(doc);
            }, `${c.tool}: ${JSON.stringify(doc, (k, v) => (k === "points" ? v.length : v))}`);
        }

        // The picture goes away again, and the drawings hide and show.
        await tab.getByRole("button", {name: "Hide picture"}).click();
        await until(async () => {
            await other.refresh();
            return other.document.image === null;
        }, "the picture hidden");
        const actions = tab.getByRole("group", {name: "Drawing actions"});
        await actions.getByRole("button", {name: "Hide drawings"}).click();
        await until(async () => {
            await other.refresh();
            return other.document.visible === false;
        }, "the drawings hidden");
        await actions.getByRole("button", {name: "Show drawings"}).click();
        await until(async () => {
            await other.refresh();
            return other.document.visible === true;
        }, "the drawings shown");

        // Undo takes this device's last line away, Redo brings it back, and
        // Clear all leaves nothing of it.
        await toolbar.getByRole("button", {name: "Pen", exact: true}).click();
        await mouse.drag([0.2, 0.9], [0.6, 0.9]);
        const lastLine = (doc) => ofTool(doc, "pen").some((s) => s.points.every((p) => near(p.y, 0.9)));
        const holds = async (check, what) => until(async () => {
            await other.refresh();
            return check(other.document);
        }, what);
        await holds(lastLine, "the last line");
        await actions.getByRole("button", {name: "Undo"}).click();
        await holds((doc) => !lastLine(doc), "the last line undone");
        await actions.getByRole("button", {name: "Redo"}).click();
        await holds(lastLine, "the last line redone");
        await actions.getByRole("button", {name: "Clear all"}).click();
        await holds((doc) => mine(doc).length === 0, "everything cleared");
        // The project's save is behind the page now.
        await until(async () => (await tab.locator("#notice").textContent()) !== projectSaved,
                    "the page's outcome gone after its later steps");
        assert.deepEqual(problems, []);
        await context.close();
    });

    test("a Live view that cannot start says why on the guest's page", {timeout: 90_000}, async () => {
        // Without a screen the computer cannot share one: the state
        // document carries its status and reason, and the page shows them.
        const {context, tab, problems} = await joinedTab(browser, presenter, vellora.link(), "Ida");
        const state = tab.locator("#frame-state");
        await tab.getByRole("group", {name: "Drawing actions"}).getByRole("button", {name: "Live view"}).click();
        const said = "Live view didn't start: Your screen didn't start sharing. Quit and reopen Vellora, then try again.";
        await until(async () => (await state.isVisible()) && (await state.textContent()) === said,
                    "the reason on the page", 30_000);
        assert.equal(
            await tab.getByRole("group", {name: "Drawing actions"})
                .getByRole("button", {name: "Live view"})
                .getAttribute("aria-pressed"),
            "false");
        assert.deepEqual(problems, []);
        await context.close();
    });

    test("on a phone held either way every control is on the screen", {timeout: 90_000}, async () => {
        for (const [width, height] of [[390, 844], [844, 390]]) {
            const context = await browser.newContext({viewport: {width, height}, isMobile: true, hasTouch: true});
            await serveControllerOrigin(context);
            await context.grantPermissions(["local-network-access"], {origin: controllerOrigin});
            const {tab, problems} = await joinPage(context, presenter, vellora.link(), `Phone ${width}`);
            const outside = await tab.locator("#draw").evaluate(
                (draw) => [...draw.querySelectorAll("button, select")]
                              .filter((e) => e.getClientRects().length > 0)
                              .filter((e) => {
                                  const box = e.getBoundingClientRect();
                                  return box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 ||
                                      box.bottom > innerHeight + 0.5;
                              })
                              .map((e) => e.getAttribute("aria-label") || e.textContent.trim()));
            assert.deepEqual(outside, [], `${width}×${height}`);
            assert.deepEqual(problems, []);
            await context.close();
        }
    });

    test(
        "a stopped computer is named, the controls wait, and a tool switched off there is gone when it is back",
        {timeout: 120_000}, async () => {
            const {context, tab} = await joinedTab(browser, presenter, vellora.link(), "Eve");
            const toolbar = tab.getByRole("toolbar", {name: "Tools"});
            await toolbar.getByRole("button", {name: "Laser pointer"}).click();
            // Everything the page says meanwhile: a device it remembers is
            // never asked for its name again.
            const said = [];
            await tab.exposeFunction("statusSaid", (text) => said.push(text));
            await tab.evaluate(() => {
                const status = document.getElementById("status");
                new MutationObserver(() => window.statusSaid(status.textContent))
                    .observe(status, {childList: true, characterData: true, subtree: true});
            });

            await vellora.end();
            const stopped =
                "Vellora stopped on the computer. Ask the presenter to open Vellora again; this page reconnects by itself.";
            await tab.locator("#paused").filter({hasText: stopped}).waitFor({timeout: 20_000});
            assert.equal(await tab.locator("#status").textContent(), stopped);
            assert.equal(await tab.locator("#draw").evaluate((e) => e.inert), true, "the controls still take input");

            // The presenter switches the laser off, then starts Vellora again.
            vellora.changeSettings({toolbarItems: ["pen", "highlighter", "eraser", "text", "timer"]});
            await vellora.start();
            // A device the presenter let in may be asked about once more.
            const again = presenter.nextRequest().then((request) => request && presenter.answer(request.id, "allow"));
            await tab.locator("#paused").waitFor({state: "hidden", timeout: 30_000});
            await until(async () => (await toolbar.getByRole("button").count()) === 5, "the new toolbar");
            assert.equal(await toolbar.getByRole("button", {name: "Laser pointer"}).count(), 0);
            assert.equal(await toolbar.getByRole("button", {name: "Pen"}).getAttribute("aria-pressed"), "true");
            assert.equal(await tab.locator("#draw").evaluate((e) => e.inert), false);
            assert.ok(!said.includes("Enter your name to join."), JSON.stringify(said));
            void again;
            await context.close();
        });
});

describe(
    "the page with the program on a screen", {
        skip: (missing.length > 0 && `missing: ${missing.join(", ")}`) || Xvfb.missing() || Xvfb.missingCompositor() ||
            missingAccessibility() || false,
    },
    () => {
        // The main window's first close only hides it, and the first tool
        // choice is made: the overlay's tests close it to see the desktop.
        const suite = programInBrowser({
            args: ["--browser-guests"],
            display: true,
            compositor: true,
            settingsWindow: true,
            settings: {closeNoteShown: true, toolbarChosen: true},
        });
        let presenter;
        let vellora;
        let browser;
        let screen;
        before(() => ({presenter, vellora, browser, screen} = suite));

        test(
            "the screen's picture shows behind the canvas, is not sent again, and stops when off; slide steps reach the hub",
            {timeout: 120_000}, async () => {
                const {loopback} = await printedLink(vellora);
                // The any-browser link speaks in the clear, so the test reads
                // what the page asks and what the hub answers.
                const context = await browser.newContext({viewport: {width: 1100, height: 800}});
                const answers = [];
                const asked = [];
                let slidesLive = false;
                // Until a slideshow plays, the hub's answers are passed on as
                // they are; then they say it is live, as they would with
                // Impress playing, so the remote's buttons show.
                await context.route(/\/plain\/api\/(state|events)/, async (route) => {
                    const request = route.request();
                    asked.push({url: request.url(), body: request.postData()});
                    // Every answer in full: the page would otherwise keep a
                    // document from before the rewrite below began.
                    const whole = new URL(request.url());
                    whole.searchParams.delete("knownDocument");
                    const response = await route.fetch({url: whole.toString()});
                    const body = await response.json();
                    answers.push(body);
                    if (slidesLive && body.slides) body.slides = {...body.slides, enabled: true, ready: true};
                    await route.fulfill({response, json: body});
                });
                await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
                const {tab, problems} = await joinPage(context, presenter, loopback, "Fay");
                // The library is the encrypted channel's; this link has no picture tool.
                assert.equal(
                    await tab.getByRole("toolbar", {name: "Tools"}).getByRole("button", {name: "Image"}).count(), 0);

                const actions = tab.getByRole("group", {name: "Drawing actions"});
                await actions.getByRole("button", {name: "Live view"}).click();
                const first = await until(
                                  () => answers.findIndex((a) => typeof a.preview === "string") + 1,
                                  "a Live view frame from the hub", 40_000) -
                    1;
                const frame = tab.locator("#frame");
                await until(
                    async () => (await frame.getAttribute("src"))?.endsWith(answers[first].preview.slice(-64)),
                    "the frame behind the canvas");
                assert.ok(
                    answers.length - first <= 2, `the frame showed ${answers.length - first} answers after it came`);
                assert.equal(await frame.isVisible(), true);
                // Every later request names the revision the page holds, so the
                // same frame is never sent twice.
                const count = answers.length;
                await until(() => answers.length >= count + 3, "three more answers");
                for (let i = count; i < answers.length; i++) {
                    const url = new URL(asked[i].url);
                    const known =
                        url.searchParams.get("knownPreview") ?? JSON.parse(asked[i].body ?? "{}").knownPreview;
                    assert.equal(Number(known), answers[i - 1].previewRevision, `request ${i}`);
                }

                await tab.getByRole("combobox", {name: "Live view quality"}).selectOption("detail");
                await until(() => answers.at(-1)?.previewQuality === "detail", "the detailed quality");

                await actions.getByRole("button", {name: "Live view"}).click();
                await until(() => answers.at(-1)?.previewEnabled === false, "Live view off");
                const off = answers.length;
                await until(() => answers.length >= off + 3, "three answers after Live view went off");
                assert.ok(answers.slice(off).every((a) => typeof a.preview !== "string"), "frames kept coming");
                await frame.waitFor({state: "hidden"});

                slidesLive = true;
                const session = answers.at(-1).slides.session;
                for (const [name, kind] of [["Next slide", "slideNext"], ["Previous slide", "slidePrevious"]]) {
                    const button = actions.getByRole("button", {name});
                    await button.waitFor({timeout: 10_000});
                    const before = asked.length;
                    await button.click();
                    const sent = await until(
                        () => asked.slice(before)
                                  .map((a) => JSON.parse(a.body ?? "{}"))
                                  .flatMap((b) => b.events ?? [])
                                  .find((e) => e.kind === kind),
                        `${kind} sent`);
                    assert.equal(sent.name, session);
                    assert.ok(Math.abs(sent.value - Date.now() / 1000) < 30, `sent at ${sent.value}`);
                    await until(() => answers.slice(before).some((a) => a.ack >= sent.id), `${kind} taken by the hub`);
                }
                assert.deepEqual(problems, []);
                // The page keeps polling: an answer in flight while the
                // context closes would fail in the route after the test.
                await context.unrouteAll({behavior: "ignoreErrors"});
                await context.close();
            });

        test(
            "a tool switched off in Settings leaves the open page at its next answer, and comes back when on",
            {timeout: 150_000}, async () => {
                const {context, tab, problems, answers} = await plainTab(browser, presenter, vellora, "Gil");
                const toolbar = tab.getByRole("toolbar", {name: "Tools"});
                const laser = toolbar.getByRole("button", {name: "Laser pointer", exact: true});
                await laser.click();
                // A reload would lose this.
                await tab.evaluate(() => (window.stillThisPage = true));
                const listed = (answer, tool) => Array.isArray(answer.toolbar) && answer.toolbar.includes(tool);
                const unlisted = (answer, tool) => Array.isArray(answer.toolbar) && !answer.toolbar.includes(tool);
                // How many answers had come when the page's toolbar changed,
                // told by the page as it changes: the test's own look at the
                // page can come answers later on a busy machine.
                const changedAt = [];
                await tab.exposeFunction("laserChanged", () => changedAt.push(answers.length));
                await tab.evaluate(() => {
                    const shown = () => document.querySelector('#tools [data-tool="laser"]') !== null;
                    let last = shown();
                    new MutationObserver(() => {
                        if (shown() === last) return;
                        last = !last;
                        window.laserChanged();
                    }).observe(document.body, {subtree: true, childList: true});
                });

                assert.equal(await presenter.showTool("Laser pointer", false), false);
                const off = await until(() => answers.findIndex((a) => unlisted(a, "laser")) + 1,
                                        "an answer without the laser") - 1;
                await until(async () => (await laser.count()) === 0, "the laser gone from the page");
                await until(() => changedAt.length >= 1, "the page telling the laser went");
                assert.ok(changedAt[0] - off <= 2, `the laser stayed ${changedAt[0] - off} answers`);
                // The chosen tool went with it; the first one left is chosen.
                const first = toolbar.getByRole("button").first();
                assert.equal(await first.getAttribute("aria-pressed"), "true");

                assert.equal(await presenter.showTool("Laser pointer", true), true);
                const on = await until(() => answers.findIndex((a, i) => i > off && listed(a, "laser")) + 1,
                                       "an answer with the laser again") - 1;
                await laser.waitFor({timeout: 20_000});
                await until(() => changedAt.length >= 2, "the page telling the laser came back");
                assert.ok(changedAt[1] - on <= 2, `the laser came back ${changedAt[1] - on} answers late`);
                assert.equal(await laser.getAttribute("aria-pressed"), "false");
                assert.equal(await tab.evaluate(() => window.stillThisPage), true, "the page was loaded again");
                assert.deepEqual(problems, []);
                await context.unrouteAll({behavior: "ignoreErrors"});
                await context.close();
            });

        test("each tool's mark shows on the presenter's screen", {timeout: 180_000}, async () => {
            // A grey desktop, with the program's windows out of the way, so
            // every mark, tint and shadow stands out from it.
            const desk = 0x808080;
            const {context, tab, canvas, problems} = await plainTab(browser, presenter, vellora, "Hal");
            await screen.background(desk);
            const mouse = pointer(tab, canvas);
            const toolbar = tab.getByRole("toolbar", {name: "Tools"});
            const options = tab.getByRole("group", {name: "Tool options"});
            const actions = tab.getByRole("group", {name: "Drawing actions"});
            const red = 0xe5484d;
            // How many pixels of a box around a point hold for `which`.
            const count = (shot, point, half, which) => shot.around(point, half).filter(which).length;
            const bare = (shot, point, half = 6) => count(shot, point, half, (c) => !colourNear(c, desk, 6)) === 0;

            // Each case uses one tool on the page, says what the screen shows
            // then and, where the change lasts, undoes it and says what the
            // screen shows after. They run in order on one drawing, each in
            // a place of its own.
            const cases = [
                {
                    tool: "Pen",
                    use: async () => {
                        await options.getByRole("button", {name: "Thick"}).click();
                        await mouse.drag([0.1, 0.2], [0.4, 0.2]);
                    },
                    shows: (shot) => count(shot, [0.25, 0.2], 4, (c) => colourNear(c, red, 24)) > 0 &&
                        bare(shot, [0.25, 0.1]),
                },
                {
                    // See-through: the desktop tints, it is not covered.
                    tool: "Highlighter",
                    use: () => mouse.drag([0.1, 0.35], [0.4, 0.35]),
                    shows: (shot) => reddish(shot.at([0.25, 0.35])) && !colourNear(shot.at([0.25, 0.35]), red, 40),
                },
                {
                    // An outline: the edge is drawn, the inside is not.
                    tool: "Shapes",
                    use: () => mouse.drag([0.5, 0.1], [0.7, 0.3]),
                    shows: (shot) => count(shot, [0.6, 0.1], 4, (c) => colourNear(c, red, 24)) > 0 &&
                        count(shot, [0.7, 0.2], 4, (c) => colourNear(c, red, 24)) > 0 && bare(shot, [0.6, 0.2]),
                },
                {
                    tool: "Arrow",
                    use: () => mouse.drag([0.5, 0.6], [0.8, 0.5]),
                    shows: (shot) => count(shot, [0.65, 0.55], 4, (c) => colourNear(c, red, 24)) > 0,
                },
                {
                    // The pen's line goes; the highlighter's stays.
                    tool: "Eraser",
                    use: () => mouse.drag([0.25, 0.12], [0.25, 0.28]),
                    shows: (shot) => bare(shot, [0.25, 0.2]) && bare(shot, [0.15, 0.2]) &&
                        reddish(shot.at([0.25, 0.35])),
                },
                {
                    // A dot where the pointer is while it is held; nothing
                    // once the trail has faded.
                    tool: "Laser pointer",
                    use: async () => {
                        await mouse.press([0.3, 0.45]);
                        await mouse.moveTo([0.45, 0.45]);
                    },
                    shows: (shot) => count(shot, [0.45, 0.45], 10, reddish) > 10,
                    undo: () => tab.mouse.up(),
                    after: (shot) => bare(shot, [0.45, 0.45], 16) && bare(shot, [0.35, 0.45], 16),
                },
                {
                    tool: "Numbered steps",
                    use: () => mouse.click([0.3, 0.6]),
                    shows: (shot) => count(shot, [0.3, 0.6], 10, reddish) > 100,
                },
                {
                    tool: "Text",
                    use: async () => {
                        await mouse.click([0.6, 0.75]);
                        await tab.getByLabel("Text to place").fill("Hello");
                        await tab.keyboard.press("Enter");
                    },
                    shows: (shot) => count(shot, [0.63, 0.76], 40, (c) => colourNear(c, red, 24)) > 20,
                },
                {
                    // Around the light the screen darkens; inside it does not.
                    tool: "Spotlight",
                    use: async () => {
                        await options.getByRole("button", {name: "Spotlight on"}).click();
                        await mouse.drag([0.5, 0.5], [0.3, 0.45]);
                    },
                    shows: (shot) => colourNear(shot.at([0.3, 0.45]), desk, 6) &&
                        channels(shot.at([0.95, 0.95])).every((v) => v < 0x80 * 0.5) &&
                        channels(shot.at([0.05, 0.05])).every((v) => v < 0x80 * 0.5),
                    undo: () => options.getByRole("button", {name: "Spotlight on"}).click(),
                    after: (shot) => bare(shot, [0.95, 0.95]) && bare(shot, [0.05, 0.05]),
                },
                {
                    // Looking at the step, which comes to the middle of the
                    // screen twice as large.
                    tool: "Zoom",
                    use: async () => {
                        await actions.getByRole("button", {name: "Live view"}).click();
                        await tab.locator("#frame").waitFor({timeout: 40_000});
                        await options.getByRole("button", {name: "2×"}).click();
                        await mouse.click([0.3, 0.6]);
                    },
                    shows: (shot) => count(shot, [0.5, 0.5], 18, reddish) > 400,
                    undo: async () => {
                        await options.getByRole("button", {name: "1×"}).click();
                        await actions.getByRole("button", {name: "Live view"}).click();
                    },
                    after: (shot) => bare(shot, [0.5, 0.5], 18) && count(shot, [0.3, 0.6], 10, reddish) > 100,
                },
                {
                    // The board hides the desktop; the marks stay on it.
                    tool: "Whiteboard",
                    use: () => options.getByRole("button", {name: "White"}).click(),
                    shows: (shot) => colourNear(shot.at([0.05, 0.5]), 0xffffff, 6) &&
                        colourNear(shot.at([0.95, 0.95]), 0xffffff, 6) &&
                        count(shot, [0.65, 0.55], 4, (c) => colourNear(c, red, 24)) > 0,
                    undo: () => options.getByRole("button", {name: "Off"}).click(),
                    after: (shot) => bare(shot, [0.05, 0.5]) && bare(shot, [0.95, 0.95]),
                },
                {
                    tool: "Timer",
                    use: async () => {
                        await options.getByRole("button", {name: "3 min"}).click();
                        await mouse.click([0.2, 0.85]);
                    },
                    shows: (shot) => !bare(shot, [0.2, 0.85], 20),
                    undo: () => options.getByRole("button", {name: "Stop timer"}).click(),
                    after: (shot) => bare(shot, [0.2, 0.85], 20),
                },
            ];
            // Waits until the screen shows what `check` looks for, after
            // `first` on each look; else the failure names a picture of the
            // screen as it last was.
            const screenShows = async (check, what, first = async () => {}) => {
                let shot;
                await until(async () => {
                    await first();
                    return check(shot = await screen.grab());
                }, what, 30_000).catch((error) => {
                    throw new Error(`${error.message}; the screen was ${shot?.save()}`);
                });
            };
            const everywhere = [0.05, 0.25, 0.5, 0.75, 0.95].flatMap((x) => [0.05, 0.5, 0.95].map((y) => [x, y]));
            // A request may bring the main window back while it comes.
            await screenShows((shot) => everywhere.every((point) => bare(shot, point, 0)), "the bare desktop", async () => {
                for (const title of ["Vellora Settings", "Vellora"]) await screen.closeWindow(title, 0);
            });
            for (const c of cases) {
                const button = toolbar.getByRole("button", {name: c.tool, exact: true});
                await button.click();
                assert.equal(await button.getAttribute("aria-pressed"), "true", c.tool);
                await c.use();
                await screenShows(c.shows, `${c.tool} on the screen`);
                if (!c.undo) continue;
                await c.undo();
                await screenShows(c.after, `${c.tool} gone from the screen`);
            }
            assert.deepEqual(problems, []);
            await context.unrouteAll({behavior: "ignoreErrors"});
            await context.close();
        });
    });
