// The controller page's weight and speed against the real program on
// loopback, in Debian's Chromium: every byte a first visit downloads; the
// first paint with the CPU slowed four times (a mid-range phone);
// and the time from a pointer going down on the canvas to the request that
// carries its "begin", next to the length of one frame.
//
//   node bench/web/page_bench.mjs [--loads N] [--against URL]
//
// after building Vellora and notification-approver in build/ (or where
// VEL_BINARY_DIR says). The first paint is the median of N fresh loads (7);
// with --against, another copy of the page (say, another build of the
// program on another port) is weighed too and loaded turn about with this
// one.

import {benchOptions, firstPaint, median, round, turnAbout, withProgram} from "./page_setup.mjs";

const {loads, against} = benchOptions();

// Every byte a first visit to `url` downloads, as the browser fetched it (the
// page, each module it imports, its styles, images and the first answers of
// the program), counted from the bodies it received.
async function weigh(browser, url) {
    const context = await browser.newContext({viewport: {width: 390, height: 844}, isMobile: true});
    const tab = await context.newPage();
    const bodies = [];
    tab.on("response", (response) => bodies.push(response.body().then(
                                        (body) => ({path: new URL(response.url()).pathname, size: body.length}),
                                        () => ({path: new URL(response.url()).pathname, size: 0}))));
    await tab.goto(url, {waitUntil: "networkidle"});
    const files = await Promise.all(bodies);
    await context.close();
    const bytes = files.reduce((sum, file) => sum + file.size, 0);
    const scripts = files.filter((file) => file.path.endsWith(".js")).length;
    return {files, bytes, scripts};
}

await withProgram(async ({browser, presenter, page: loopback}) => {
    const pages = against ? [loopback, against] : [loopback];
    const names = ["this page", "--against"];
    for (const [i, url] of pages.entries()) {
        const {files, bytes, scripts} = await weigh(browser, url);
        if (i === 0) for (const {path, size} of files) console.log(`  ${path.padEnd(36)} ${size} bytes`);
        console.log(`${against ? `${names[i]}: ` : ""}page weight: ${bytes} bytes (${round(bytes / 1024)} KiB) ` +
                    `uncompressed in ${files.length} downloads (${scripts} scripts)`);
    }

    // First paint, CPU slowed 4x, a fresh context each time; and when the
    // page's script has run and shows its join form, which a first paint
    // sooner must not put off.
    const loaded = await turnAbout(browser, pages, loads, async (tab, url) => {
        await tab.addInitScript(() => {
            window.benchReady = new Promise((resolve) => {
                new MutationObserver((_, observer) => {
                    const form = document.getElementById("join");
                    if (!form || form.hidden) return;
                    observer.disconnect();
                    resolve(performance.now());
                }).observe(document, {subtree: true, childList: true, attributes: true});
            });
        });
        await tab.goto(url, {waitUntil: "load"});
        return {paint: await firstPaint(tab), ready: await tab.evaluate(() => window.benchReady)};
    });
    for (const [i, times] of loaded.entries()) {
        const line = (what, values) => `${what}: median ${round(median(values))} ms, ` +
                                       `best ${round(Math.min(...values))} ms, worst ${round(Math.max(...values))} ms`;
        console.log(`${against ? `${names[i]}: ` : ""}at 4x CPU throttling over ${times.length} loads, ` +
                    `${line("first contentful paint", times.map((t) => t.paint))}; ` +
                    `${line("join form shown", times.map((t) => t.ready))}`);
    }

    // Pointer down to "begin" leaving the page: the request is timed where
    // the page hands it to fetch, the pointer where the event was made.
    const context = await browser.newContext({viewport: {width: 1100, height: 800}});
    await context.addInitScript(() => {
        window.bench = {begins: [], downs: [], handled: [], busy: []};
        const send = window.fetch;
        let events = 0;
        window.fetch = (url, init) => {
            if (typeof init?.body === "string" && init.body.includes("\"kind\":\"begin\""))
                window.bench.begins.push(performance.now());
            if (!String(url).includes("/api/events")) return send(url, init);
            events += 1;
            return send(url, init).finally(() => (events -= 1));
        };
        addEventListener("pointerdown", (event) => {
            if (event.target?.id !== "canvas") return;
            window.bench.downs.push(event.timeStamp);
            window.bench.handled.push(performance.now());
            window.bench.busy.push(events > 0);
        }, true);
    });
    const tab = await context.newPage();
    await tab.goto(loopback);
    await tab.getByLabel("Your name").fill("Bench");
    await tab.getByRole("button", {name: "Join"}).click();
    const request = await presenter.nextRequest();
    presenter.answer(request.id, "allow");
    const canvas = tab.getByRole("img", {name: /Draw here/});
    await canvas.waitFor({timeout: 20_000});
    const box = await canvas.boundingBox();
    const frame = await tab.evaluate(() => new Promise((resolve) => {
                                         const times = [];
                                         const step = (t) =>
                                             (times.push(t) < 30 ? requestAnimationFrame(step) :
                                                                   resolve((times[29] - times[0]) / 29));
                                         requestAnimationFrame(step);
                                     }));
    for (let i = 0; i < 30; i++) {
        const y = box.y + box.height * (0.1 + (i % 10) * 0.08);
        await tab.mouse.move(box.x + box.width * 0.2, y);
        await tab.mouse.down();
        await tab.mouse.move(box.x + box.width * 0.5, y, {steps: 4});
        await tab.mouse.up();
        await tab.waitForTimeout(60);
    }
    const {begins, downs, handled, busy} = await tab.evaluate(() => window.bench);
    // From the event's own time stamp, and from the moment the page got it
    // (the difference is the browser's input queue, long when the machine
    // is busy). A begin waits while the previous request is still out, since
    // ids must reach the hub in order; those strokes are counted apart.
    const report = (what, starts) => {
        const delays = starts.map((start) => begins.find((b) => b >= start) - start);
        const free = delays.filter((d, i) => Number.isFinite(d) && !busy[i]);
        const within = free.filter((d) => d <= frame).length;
        console.log(
            `${what}: median ${round(median(free))} ms, worst ${round(Math.max(...free))} ms, ` +
            `${within} of ${free.length} within one frame (${round(frame)} ms)`);
    };
    report("pointer event to \"begin\" handed to fetch", downs);
    report("page's handler to \"begin\" handed to fetch", handled);
    const waited = busy.filter(Boolean).length;
    if (waited > 0) console.log(`  ${waited} strokes began while the previous request was still out`);
    await context.close();
});
