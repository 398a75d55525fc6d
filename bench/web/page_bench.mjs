// The controller page's weight and speed against the real program on
// loopback, in Debian's Chromium: every byte a first visit downloads; the
// first paint with the CPU slowed four times (a mid-range phone);
// and the time from a pointer going down on the canvas to the request that
// carries its "begin", next to the length of one frame.
//
//   node bench/web/page_bench.mjs   (after building Vellora and
//                                   notification-approver in build/)

import {launchChromium, missingForBrowser, Presenter, printedLink, VelloraProcess} from "../../tests/web/support.mjs";

const missing = missingForBrowser();
if (missing.length > 0) {
    console.error(`missing: ${missing.join(", ")}`);
    process.exit(2);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const round = (value) => Math.round(value * 10) / 10;

const presenter = new Presenter();
await presenter.start();
const vellora = new VelloraProcess({sessionBus: presenter.bus, args: ["--browser-guests"]});
await vellora.start();
const browser = await launchChromium();
try {
    const {loopback} = await printedLink(vellora);
    const base = loopback.slice(0, loopback.indexOf("/plain/"));

    // Weight: every byte a first visit downloads, as the browser fetched it
    // (the page, each module it imports, its styles, images and the first
    // answers of the program), counted from the bodies it received.
    {
        const context = await browser.newContext({viewport: {width: 390, height: 844}, isMobile: true});
        const tab = await context.newPage();
        const bodies = [];
        tab.on("response", (response) => bodies.push(response.body().then(
                                            (body) => ({path: new URL(response.url()).pathname, size: body.length}),
                                            () => ({path: new URL(response.url()).pathname, size: 0}))));
        await tab.goto(loopback, {waitUntil: "networkidle"});
        const files = await Promise.all(bodies);
        await context.close();
        let bytes = 0;
        let scripts = 0;
        for (const {path, size} of files) {
            console.log(`  ${path.padEnd(36)} ${size} bytes`);
            bytes += size;
            if (path.endsWith(".js")) scripts += 1;
        }
        console.log(`page weight: ${bytes} bytes (${round(bytes / 1024)} KiB) uncompressed in ${files.length} ` +
                    `downloads (${scripts} scripts)`);
    }

    // First paint, CPU slowed 4x, a fresh context each time.
    const paints = [];
    for (let run = 0; run < 7; run++) {
        const context = await browser.newContext({viewport: {width: 390, height: 844}, isMobile: true});
        const tab = await context.newPage();
        const cdp = await context.newCDPSession(tab);
        await cdp.send("Emulation.setCPUThrottlingRate", {rate: 4});
        await tab.goto(loopback, {waitUntil: "load"});
        const paint = await tab.evaluate(() => new Promise((resolve) => {
                                             const seen = () =>
                                                 performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
                                             const wait = () =>
                                                 (seen() !== undefined ? resolve(seen()) : setTimeout(wait, 20));
                                             wait();
                                         }));
        paints.push(paint);
        await context.close();
    }
    console.log(
        `first contentful paint at 4x CPU throttling: median ${round(median(paints))} ms, ` +
        `worst ${round(Math.max(...paints))} ms over ${paints.length} loads`);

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
} finally {
    await browser.close();
    await vellora.stop();
    await presenter.stop();
}
