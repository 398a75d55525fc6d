// The real program on loopback with the presenter's notification server, and
// Debian's Chromium, for the page benchmarks; and what they share: reading
// their options and the first contentful paint of one load.

import {parseArgs} from "node:util";

import {launchChromium, missingForBrowser, Presenter, printedLink, VelloraProcess} from "../../tests/web/support.mjs";

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const round = (value) => Math.round(value * 10) / 10;

// `--loads N` fresh loads (7 unless told), and `--against URL`: another copy
// of the page (another build of the program, another branch), loaded turn
// about with this one, so both meet the same machine.
export function benchOptions() {
    const {values} = parseArgs({options: {loads: {type: "string", default: "7"}, against: {type: "string"}}});
    const loads = Number(values.loads);
    if (!Number.isInteger(loads) || loads < 1) {
        console.error("--loads takes a whole number, 1 or more");
        process.exit(2);
    }
    if (values.against !== undefined && !URL.canParse(values.against)) {
        console.error(`--against takes the address of a page: ${values.against}`);
        process.exit(2);
    }
    return {loads, against: values.against};
}

// Runs `body({browser, page})` with `page` the any-browser link on loopback.
export async function withProgram(body) {
    const missing = missingForBrowser();
    if (missing.length > 0) {
        console.error(`missing: ${missing.join(", ")}`);
        process.exit(2);
    }
    const presenter = new Presenter();
    await presenter.start();
    const vellora = new VelloraProcess({sessionBus: presenter.bus, args: ["--browser-guests"]});
    await vellora.start();
    const browser = await launchChromium();
    try {
        const {loopback} = await printedLink(vellora);
        await body({browser, presenter, page: loopback});
    } finally {
        await browser.close();
        await vellora.stop();
        await presenter.stop();
    }
}

// A phone-sized fresh context with its CPU slowed four times (a mid-range
// phone), as each first-paint measurement starts.
export async function throttledPhone(browser) {
    const context = await browser.newContext({viewport: {width: 390, height: 844}, isMobile: true});
    const tab = await context.newPage();
    const cdp = await context.newCDPSession(tab);
    await cdp.send("Emulation.setCPUThrottlingRate", {rate: 4});
    return {context, tab};
}

// The first contentful paint of the page in `tab`, in ms from navigation.
export function firstPaint(tab) {
    return tab.evaluate(() => new Promise((resolve) => {
                            const seen = () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
                            const wait = () => (seen() !== undefined ? resolve(seen()) : setTimeout(wait, 20));
                            wait();
                        }));
}

// Loads each of `urls` `loads` times, turn about (which goes first changes
// every round, so neither always meets a browser just freed), and gives
// `measure(tab, url)`'s results per url.
export async function turnAbout(browser, urls, loads, measure) {
    const results = urls.map(() => []);
    for (let run = 0; run < loads; run++) {
        const order = urls.map((_, i) => i);
        if (run % 2 === 1) order.reverse();
        for (const i of order) {
            const {context, tab} = await throttledPhone(browser);
            results[i].push(await measure(tab, urls[i]));
            await context.close();
        }
    }
    return results;
}
