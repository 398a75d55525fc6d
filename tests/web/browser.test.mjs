// The controller page in Chromium against the real program: a guest opens a
// pairing link, joins, waits with the comparison code the presenter is shown,
// is let in, draws a stroke with the mouse, and the stroke reaches the
// drawing. The page's own origin does not exist here, so its files are
// answered from the resources folder; everything sent to the computer goes over
// loopback to the real program.

import assert from "node:assert/strict";
import {readdirSync} from "node:fs";
import path from "node:path";
import {before, describe, test} from "node:test";

import {
    controllerOrigin,
    loadPageScripts,
    missingForBrowser,
    programInBrowser,
    serveControllerOrigin,
    sourceDir,
} from "./support.mjs";

const missing = missingForBrowser();

describe("the controller page in Chromium", {skip: missing.length > 0 && `missing: ${missing.join(", ")}`}, () => {
    const suite = programInBrowser();
    let presenter;
    let vellora;
    let browser;
    before(() => ({presenter, vellora, browser} = suite));

    test(
        "a guest joins from a pairing link, is let in, draws a mouse stroke into the drawing and undoes it after a reload",
        {timeout: 90_000}, async () => {
            const context = await browser.newContext({viewport: {width: 900, height: 700}});
            await serveControllerOrigin(context);
            // What a phone's user grants when the page first asks to reach the
            // computer on the local network.
            await context.grantPermissions(["local-network-access"], {origin: controllerOrigin});
            const tab = await context.newPage();
            const problems = [];
            tab.on("pageerror", (error) => problems.push(String(error)));

            tab.on("console", (m) => process.env.VEL_WEB_DEBUG && console.error("page:", m.text()));
            tab.on(
                "requestfailed",
                (r) => process.env.VEL_WEB_DEBUG && console.error("failed:", r.url(), r.failure()?.errorText));
            await tab.goto(vellora.link());
            await tab.getByLabel("Your name").fill("Dee");
            await tab.getByRole("button", {name: "Join"}).click();

            const request = await presenter.nextRequest();
            assert.ok(request, "no connection request was shown");
            assert.equal(request.summary, "Dee wants to draw");
            const code = tab.locator("#code");
            await code.waitFor({state: "visible"});
            const shown = await code.textContent();
            assert.match(shown, /^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$/);
            assert.ok(request.body.includes(shown), `the page shows ${shown}, the presenter ${request.body}`);
            presenter.answer(request.id, "allow");

            const canvas = tab.getByRole("img", {name: /Draw here/});
            await canvas.waitFor({state: "visible", timeout: 20_000});
            const box = await canvas.boundingBox();
            await tab.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3);
            await tab.mouse.down();
            for (let i = 1; i <= 20; i++)
                await tab.mouse.move(box.x + box.width * (0.2 + i * 0.02), box.y + box.height * 0.3);
            await tab.mouse.up();

            // Another device, let in too, reads the drawing the hub now holds.
            const client = await tab.evaluate(() => localStorage.getItem("vellora.client"));
            const page = await loadPageScripts();
            const launch = page.launchFrom(vellora.link(), {});
            const items = new Map();
            const storage =
                page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v)});
            const reader = new page.Session({
                transport: await page.secureTransport(launch),
                identity: page.loadIdentity(storage, "Browser"),
                storage,
            });
            await reader.join("Reader");
            const second = await presenter.nextRequest();
            assert.ok(second, "the reader was never announced");
            presenter.answer(second.id, "allow");
            // The page sends as it draws, so the stroke may first show up as a
            // draft; it counts once it is finished.
            let stroke;
            const finished = () => stroke && !reader.document.drafts.includes(stroke.id);
            const deadline = Date.now() + 20_000;
            while (!finished() && Date.now() < deadline) {
                await reader.refresh();
                stroke = reader.document?.strokes?.find((s) => s.id.startsWith(`${client}-`));
                if (!finished()) await new Promise((resolve) => setTimeout(resolve, 50));
            }
            assert.ok(stroke, `no stroke of ${client} in the drawing`);
            assert.equal(stroke.tool, "pen");
            assert.ok(stroke.points.length >= 10, `only ${stroke.points.length} points arrived`);
            const xs = stroke.points.map((p) => p.x);
            assert.ok(
                Math.abs(xs[0] - 0.2) < 0.02 && Math.abs(xs.at(-1) - 0.6) < 0.02, `x from ${xs[0]} to ${xs.at(-1)}`);
            assert.ok(stroke.points.every((p) => Math.abs(p.y - 0.3) < 0.02));
            assert.equal(reader.document.drafts.includes(stroke.id), false, "the stroke was never finished");

            // A reload comes back as the same person, let in without asking
            // the presenter again, and undo takes the stroke away.
            await tab.reload();
            await canvas.waitFor({state: "visible", timeout: 20_000});
            assert.equal(await tab.evaluate(() => localStorage.getItem("vellora.client")), client);
            await tab.getByRole("button", {name: "Undo"}).click();
            let gone = false;
            const undoDeadline = Date.now() + 20_000;
            while (!gone && Date.now() < undoDeadline) {
                await reader.refresh();
                gone = !reader.document.strokes.some((s) => s.id === stroke.id);
                if (!gone) await new Promise((resolve) => setTimeout(resolve, 50));
            }
            assert.ok(gone, "undo from the reloaded page did not reach the drawing");
            assert.deepEqual(problems, []);
            await context.close();
        });

    test(
        "the page the program serves loads its scripts by their relative names and speaks as the owner only with the window's key",
        async () => {
            const {token} = vellora.pairing();
            const base = `http://127.0.0.1:${vellora.port}`;
            const cases = [
                {
                    name: "an ordinary browser on the loopback page",
                    init: null,
                    title: "Not connected",
                    text: "Open this page by scanning the code on the presenter's screen in Vellora → Connections.",
                },
                {
                    // The window is closed, so the key the page was given is
                    // refused, and the page says so in the hub's own words.
                    name: "a window key the program no longer accepts",
                    init: `window.velNativeApp = true; window.velOwnerKey = "${"C".repeat(64)}";`,
                    title: "Not drawing",
                    text: "Vellora Canvas authentication required",
                },
            ];
            for (const c of cases) {
                const context = await browser.newContext();
                await serveControllerOrigin(context);
                if (c.init) await context.addInitScript(c.init);
                const tab = await context.newPage();
                const problems = [];
                tab.on("pageerror", (error) => problems.push(String(error)));
                const loaded = [];
                tab.on("response", (response) => loaded.push([new URL(response.url()).pathname, response.status()]));
                await tab.goto(`${base}/?token=${token}`);
                const title = tab.locator("#waiting-title");
                await tab.waitForFunction(
                    (want) => document.getElementById("waiting-title")?.textContent === want,
                    c.title,
                );
                assert.equal(await title.textContent(), c.title, c.name);
                assert.equal(await tab.locator("#waiting-text").textContent(), c.text, c.name);
                // Every module of the page, which imports the rest by name.
                const modules = readdirSync(path.join(sourceDir, "resources"))
                                    .filter((name) => name.endsWith(".js"))
                                    .map((name) => `/${name}`);
                for (const file of [...modules, "/controller.css", "/tokens.css"]) {
                    assert.ok(
                        loaded.some(([p, status]) => p === file && status === 200),
                        `${c.name}: ${file} ${JSON.stringify(loaded)}`);
                }
                // The header's logo is part of the page, not a download.
                assert.ok(await tab.getByRole("img", {name: "Vellora"}).isVisible(), c.name);
                assert.deepEqual(loaded.filter(([p]) => p.startsWith("/Branding/vellora-logo")), [], c.name);
                assert.deepEqual(problems, [], c.name);
                await context.close();
            }
        });

    test("before any script has run, a phone shows the logo and that it is connecting, readable in either scheme",
         async () => {
             const {token} = vellora.pairing();
             for (const colorScheme of ["light", "dark"]) {
                 const context = await browser.newContext(
                     {viewport: {width: 390, height: 844}, isMobile: true, javaScriptEnabled: false, colorScheme});
                 const tab = await context.newPage();
                 const images = [];
                 tab.on("request", (r) => r.resourceType() === "image" && images.push(new URL(r.url()).pathname));
                 await tab.goto(`http://127.0.0.1:${vellora.port}/?token=${token}`, {waitUntil: "load"});
                 const logo = tab.getByRole("img", {name: "Vellora"});
                 const heading = tab.getByRole("heading", {name: "Connecting…"});
                 assert.ok(await logo.isVisible(), colorScheme);
                 assert.ok(await heading.isVisible(), colorScheme);
                 const box = await logo.boundingBox();
                 assert.ok(box.width > 60 && box.height >= 20 && box.x + box.width <= 390, JSON.stringify(box));
                 assert.deepEqual(images.filter((p) => p.includes("logo")), [], colorScheme);
                 // The word of the logo and the heading against what lies
                 // under them: 4.5:1 at least (WCAG 2.x relative luminance).
                 const colours = await tab.evaluate(() => {
                     const style = (selector) => getComputedStyle(document.querySelector(selector));
                     return {
                         word: style(".logo").fill,
                         heading: style("#waiting-title").color,
                         page: style("body").backgroundColor,
                         card: style("#waiting").backgroundColor,
                     };
                 });
                 assert.ok(contrast(colours.word, colours.page) >= 4.5, `${colorScheme} ${JSON.stringify(colours)}`);
                 assert.ok(contrast(colours.heading, colours.card) >= 4.5, `${colorScheme} ${JSON.stringify(colours)}`);
                 await context.close();
             }
         });
});

// The contrast of two "rgb(r, g, b)" colours by relative luminance.
function contrast(a, b) {
    const luminance = (css) => {
        const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
            const c = Number(v) / 255;
            return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [la, lb] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (la + 0.05) / (lb + 0.05);
}
