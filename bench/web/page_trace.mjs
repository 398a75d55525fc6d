// Where the controller page's main thread spends its time before the first
// contentful paint, read from a Chromium trace of each load (CPU slowed four
// times, a phone-sized window, a fresh context each time): the paint's time
// from navigation, how much of that the main thread was busy, and the
// busiest kinds of work (self time, so a script's parse and its run count
// apart).
//
//   node bench/web/page_trace.mjs [--loads N] [--against URL]

import {benchOptions, median, round, turnAbout, withProgram} from "./page_setup.mjs";

const {loads, against} = benchOptions();

const categories = [
    "toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "loading", "blink.user_timing", "v8",
    "v8.execute"
];

// The paint, the busy time and the self time by name of one trace.
function readTrace(events) {
    const paint = events.find((e) => e.name === "firstContentfulPaint");
    if (!paint) throw new Error("the trace holds no first contentful paint");
    const frame = paint.args?.frame;
    const starts = events.filter((e) => e.name === "navigationStart" && e.pid === paint.pid &&
                                        (frame === undefined || e.args?.frame === frame) && e.ts <= paint.ts);
    const start = Math.max(...starts.map((e) => e.ts));
    // Complete events of the renderer's main thread within the window, as a
    // tree: a parent's self time is what its children leave.
    const spans = events
                      .filter((e) => e.ph === "X" && e.pid === paint.pid && e.tid === paint.tid &&
                                     e.ts + (e.dur ?? 0) > start && e.ts < paint.ts)
                      .map((e) => ({
                               name: e.name,
                               from: Math.max(e.ts, start),
                               to: Math.min(e.ts + (e.dur ?? 0), paint.ts),
                           }))
                      .sort((a, b) => a.from - b.from || b.to - a.to);
    const self = new Map();
    const stack = [];
    let busy = 0;
    for (const span of spans) {
        while (stack.length > 0 && stack.at(-1).to <= span.from) stack.pop();
        const parent = stack.at(-1);
        const length = span.to - span.from;
        if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - length);
        else busy += length;
        self.set(span.name, (self.get(span.name) ?? 0) + length);
        stack.push(span);
    }
    return {paint: (paint.ts - start) / 1000, busy: busy / 1000, self};
}

await withProgram(async ({browser, page}) => {
    const pages = against ? [page, against] : [page];
    const traces = await turnAbout(browser, pages, loads, async (tab, url) => {
        await browser.startTracing(tab, {categories});
        await tab.goto(url, {waitUntil: "load"});
        await tab.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0);
        const {traceEvents} = JSON.parse(await browser.stopTracing());
        return readTrace(traceEvents);
    });
    for (const [i, loaded] of traces.entries()) {
        const heading = against ? (i === 0 ? "this page: " : "--against: ") : "";
        console.log(`${heading}first contentful paint ${round(median(loaded.map((t) => t.paint)))} ms from ` +
                    `navigation, main thread busy ${round(median(loaded.map((t) => t.busy)))} ms of it ` +
                    `(medians of ${loaded.length} loads)`);
        const names = new Set(loaded.flatMap((t) => [...t.self.keys()]));
        const rows = [...names]
                         .map((name) => [name, median(loaded.map((t) => t.self.get(name) ?? 0)) / 1000])
                         .filter(([, ms]) => ms >= 0.5)
                         .sort((a, b) => b[1] - a[1])
                         .slice(0, 12);
        for (const [name, ms] of rows) console.log(`  ${name.padEnd(40)} ${round(ms)} ms`);
    }
});
