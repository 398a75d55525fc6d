// A phone on a room's Wi-Fi rather than on loopback: the real page in
// Debian's Chromium, in a network namespace of its own whose link to the
// program is shaped with the kernel's tbf (30 or 8 Mbit/s towards the phone,
// 10 up) and 20 ms more on every round trip. On canvases already holding
// 0, 50, 150 and 300 strokes of 200 points, the page draws 2-second strokes
// of 121 touch samples, and the table gives for each link and canvas:
//   - the bytes the program sent the phone per request (on the wire),
//   - the time from the finger lifting to the program holding the whole
//     stroke (seen by a guest polling on loopback), p50 and max,
//   - the phone's requests a second while it draws,
//   - the touch samples the program kept of the 121 (min-max).
// And the bytes a second five idle encrypted pages cost on the 300-stroke
// canvas.
//
//   sudo node bench/web/link_bench.mjs [--strokes N] [--quick] [--net N]
//
// Root (it makes namespaces and shapes links), after building Vellora and
// notification-approver (VEL_BINARY_DIR, or VELLORA_PROGRAM for the program).
// --quick measures only the 300-stroke canvas at 30 and 8 Mbit/s and the idle
// pages. Uses addresses 10.55.N.0/24 and 10.55.N+1.0/24 (N from --net, 1
// unless told) on veth pairs.
//
// The whole benchmark, the program with it, runs in a network and mount
// namespace of its own that lives as long as it does: neither end of a link
// is ever in the machine's own namespace, where the program's other tests
// would see it as a network the computer is on, and nothing is left behind
// however the benchmark ends (a kill -9 included).

import {execFileSync, spawn} from "node:child_process";
import {mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync} from "node:fs";
import os from "node:os";
import path from "node:path";
import {parseArgs} from "node:util";

import {
    chromiumPath,
    loadPageScripts,
    missingForBrowser,
    playwrightPath,
    Presenter,
    printedLink,
    serveControllerOrigin,
    controllerOrigin,
    VelloraProcess,
} from "../../tests/web/support.mjs";

const insideMarker = "VEL_LINK_BENCH_NAMESPACE";
if (process.getuid() === 0 && process.env[insideMarker] !== "1") {
    // sysfs is mounted again so that it lists this namespace's links (their
    // byte counts are read there), the phones' named namespaces are kept on a
    // tmpfs of this mount namespace, and loopback is brought up for the program.
    const script = "mount -t sysfs sysfs /sys && mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns && " +
                   'ip link set lo up && exec "$0" "$@"';
    const inner = spawn(
        "unshare", ["--net", "--mount", "--propagation", "private", "/bin/sh", "-c", script, process.execPath,
                    ...process.execArgv, ...process.argv.slice(1)],
        {stdio: "inherit", env: {...process.env, [insideMarker]: "1"}});
    // A signal to this process reaches the benchmark, which tidies up.
    for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => inner.kill(signal));
    inner.on("error", (error) => {
        console.error(`unshare: ${error.message}`);
        process.exit(2);
    });
    inner.on("exit", (code) => process.exit(code ?? 1));
    await new Promise(() => {});
}

const {values} = parseArgs(
    {options: {strokes: {type: "string", default: "5"}, quick: {type: "boolean"}, net: {type: "string", default: "1"}}});
const perRow = Number(values.strokes);
const missing = missingForBrowser();
if (missing.length > 0 || process.getuid() !== 0) {
    console.error(missing.length ? `missing: ${missing.join(", ")}` : "needs root for network namespaces and tc");
    process.exit(2);
}

const page = await loadPageScripts();
const {chromium} = await import(playwrightPath);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = (...args) => execFileSync(args[0], args.slice(1), {stdio: ["ignore", "pipe", "pipe"]}).toString();
const quiet = (...args) => {
    try {
        run(...args);
    } catch (error) {
        // already gone
    }
};

// ------------------------------------------------------------------ links

// One phone's namespace: veth vh55-N (the program's side, 10.55.N.1) and
// vp55-N inside (10.55.N.2).
class Link {
    constructor(n) {
        this.n = n;
        this.ns = `vel55-${n}`;
        this.host = `vh55-${n}`;
        this.peer = `vp55-${n}`;
        this.address = `10.55.${n}.1`;
    }

    up() {
        this.down();
        run("ip", "netns", "add", this.ns);
        run("ip", "link", "add", this.host, "type", "veth", "peer", "name", this.peer);
        run("ip", "link", "set", this.peer, "netns", this.ns);
        run("ip", "addr", "add", `${this.address}/24`, "dev", this.host);
        run("ip", "link", "set", this.host, "up");
        const inside = (...args) => run("ip", "netns", "exec", this.ns, ...args);
        inside("ip", "addr", "add", `10.55.${this.n}.2/24`, "dev", this.peer);
        inside("ip", "link", "set", this.peer, "up");
        inside("ip", "link", "set", "lo", "up");
        this.shape(30);
    }

    // `down` Mbit/s towards the phone, 10 up. The delay of the air (10 ms
    // each way) is the browser's to add (see `delayed`): kernels without
    // netem have no qdisc that delays.
    shape(down) {
        const set = (prefix, dev, rate) => {
            quiet(...prefix, "tc", "qdisc", "del", "dev", dev, "root");
            run(...prefix, "tc", "qdisc", "add", "dev", dev, "root", "handle", "1:", "tbf", "rate", `${rate}mbit`,
                "burst", "32kb", "latency", "400ms");
        };
        set([], this.host, down);
        set(["ip", "netns", "exec", this.ns], this.peer, 10);
        this.rate = down;
    }

    // Bytes the program has sent into this link.
    sent() { return Number(readFileSync(`/sys/class/net/${this.host}/statistics/tx_bytes`, "utf8")); }

    down() {
        quiet("ip", "link", "del", this.host);
        quiet("ip", "netns", "del", this.ns);
    }

    // Chromium started inside the namespace.
    async browser(secureOrigin) {
        const folder = mkdtempSync(path.join(os.tmpdir(), "vel55-chromium-"));
        const wrapper = path.join(folder, "chromium");
        writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${this.ns} ${chromiumPath} "$@"\n`);
        chmodSync(wrapper, 0o755);
        const args = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync"];
        // The encrypted page needs a secure context; the any-browser page is
        // the plain http one a phone opens, without it.
        // The page's own origin is served by the benchmark, not by an address
        // of the namespace, so the browser's guard of the local network would
        // take the program for a private address reached from a public page.
        if (secureOrigin) {
            args.push(`--unsafely-treat-insecure-origin-as-secure=${secureOrigin}`,
                      "--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights," +
                          "PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks");
        }
        const browser = await chromium.launch({executablePath: wrapper, headless: true, args});
        return {browser, close: async () => {
            await browser.close();
            rmSync(folder, {recursive: true, force: true});
        }};
    }
}

// ---------------------------------------------------------------- program

const presenter = new Presenter();
await presenter.start();
const vellora = new VelloraProcess({sessionBus: presenter.bus, args: ["--browser-guests"]});
await vellora.start();
// The presenter lets every device in.
let approving = true;
(async () => {
    while (approving) {
        const request = await presenter.nextRequest();
        if (request) presenter.answer(request.id, "allow");
    }
})();

function memoryStorage() {
    const items = new Map();
    return page.makeStorage({getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, String(v))});
}

async function until(done, limitMs) {
    const deadline = Date.now() + limitMs;
    while (Date.now() < deadline) {
        if (await done()) return true;
        await sleep(10);
    }
    return false;
}

// A device of the page's own code on loopback, let in.
async function loopbackDevice(kind) {
    const storage = memoryStorage();
    let transport;
    if (kind === "secure") {
        transport = await page.secureTransport(page.launchFrom(vellora.link(), {}));
    } else {
        const {loopback} = await printedLink(vellora);
        transport = page.plainTransport(page.launchFrom(loopback, {}));
    }
    const session = new page.Session({transport, identity: page.loadIdentity(storage, "Bench"), storage});
    await session.join(kind);
    if (!(await until(async () => {
            await session.refresh();
            return session.status === "approved";
        }, 20_000)))
        throw new Error(`the ${kind} loopback device was not let in: ${session.problem?.message}`);
    return session;
}

const filler = await loopbackDevice("secure");
const watcher = await loopbackDevice("plain");

// Strokes of 200 points, a random walk each, from the filler.
let filled = 0;
async function fillTo(count) {
    while (filled < count) {
        const id = `fill-${filled}`;
        let x = 0.1 + 0.8 * Math.random();
        let y = 0.1 + 0.8 * Math.random();
        const stroke = new page.PenStroke(filler, id, "#FF3B30", 4, {x, y, pressure: 1});
        for (let i = 1; i < 200; i++) {
            x = Math.min(0.99, Math.max(0.01, x + (Math.random() - 0.5) * 0.02));
            y = Math.min(0.99, Math.max(0.01, y + (Math.random() - 0.5) * 0.02));
            stroke.move({x, y, pressure: 1});
        }
        stroke.end();
        filled += 1;
        if (filled % 10 === 0 || filled === count) await sendAll(filler, "filling");
    }
    console.error(`canvas filled to ${filled} strokes`);
}

// A loopback device quiet while a row was measured may have been let go
// meanwhile: it joins again (and is let in) before going on.
async function sendAll(session, what) {
    for (let tries = 0; session.waiting; tries++) {
        if (tries > 1000) throw new Error(`${what}: the program does not take the batch (${session.status})`);
        if (session.status !== "approved") {
            await session.join();
            await until(async () => {
                await session.refresh();
                return session.status === "approved";
            }, 20_000);
        }
        await session.send();
        if (session.problem) throw new Error(`${what}: ${session.problem.message}`);
    }
}

// Strokes the program holds whole, by id: what a guest on loopback sees.
async function committedIds() {
    await watcher.follow();
    const document = watcher.document;
    const drafts = new Set(document?.drafts ?? []);
    return new Map((document?.strokes ?? []).filter((s) => !drafts.has(s.id)).map((s) => [s.id, s]));
}

// ---------------------------------------------------------------- drawing

// The 121 samples of one 2-second stroke across the canvas's box.
function samplesIn(box, row) {
    const out = [];
    for (let i = 0; i <= 120; i++) {
        const t = i / 120;
        out.push({
            x: box.x + box.width * (0.1 + 0.8 * t),
            y: box.y + box.height * (0.2 + 0.6 * ((row % 5) / 5) + 0.05 * Math.sin(t * Math.PI * 4)),
        });
    }
    return out;
}

// The pairing link of the program at `origin`: the page from its own https
// origin (served here from the resources), posting to the program.
function encryptedLink(origin) {
    const {key, token} = vellora.pairing();
    const items = new URLSearchParams({endpoint: origin, token, key});
    return `${controllerOrigin}/controller/#${items.toString().replaceAll("+", "%2B")}`;
}

// Waits for the canvas of a page let in; what the page says otherwise.
async function shown(tab, canvas) {
    try {
        await canvas.waitFor({state: "visible", timeout: 60_000});
    } catch (error) {
        const said = await tab.evaluate(() => document.body.innerText).catch(() => "");
        throw new Error(`the page did not get in: ${said.replace(/\s+/g, " ").slice(0, 300)}`);
    }
}

// 20 ms more for every request's round trip, as 10 ms each way.
async function delayed(context, tab) {
    const cdp = await context.newCDPSession(tab);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions",
                   {offline: false, latency: 20, downloadThroughput: -1, uploadThroughput: -1});
    return cdp;
}

async function drawingPage(link, kind) {
    const port = vellora.port;
    const origin = `http://${link.address}:${port}`;
    const opened = await link.browser(kind === "encrypted" ? origin : null);
    const context = await opened.browser.newContext(
        {viewport: {width: 390, height: 844}, isMobile: true, hasTouch: true});
    const tab = await context.newPage();
    let url;
    if (kind === "encrypted") {
        url = encryptedLink(origin);
        await serveControllerOrigin(context, link.address);
    } else {
        const {loopback} = await printedLink(vellora);
        url = loopback.replace(`127.0.0.1:${port}`, `${link.address}:${port}`);
    }
    const requests = [];
    tab.on("request", (request) => {
        if (new URL(request.url()).pathname.startsWith("/api/") || request.url().includes("/plain/api/"))
            requests.push(performance.now());
    });
    await delayed(context, tab);
    await tab.goto(url);
    await tab.getByLabel("Your name").fill(`Phone ${kind}`);
    await tab.getByRole("button", {name: "Join"}).click();
    const canvas = tab.getByRole("img", {name: /Draw here/});
    await shown(tab, canvas);
    await sleep(1500);
    const cdp = await delayed(context, tab);
    return {tab, canvas, cdp, requests, close: opened.close};
}

async function drawOne(phone, row) {
    const box = await phone.canvas.boundingBox();
    const samples = samplesIn(box, row);
    const touch = (type, point) => phone.cdp.send(
        "Input.dispatchTouchEvent",
        {type, touchPoints: point ? [{x: point.x, y: point.y, radiusX: 2, radiusY: 2, force: 1, id: 1}] : []});
    const before = await committedIds();
    const began = performance.now();
    await touch("touchStart", samples[0]);
    for (let i = 1; i < samples.length; i++) {
        const due = began + (2000 * i) / 120;
        const wait = due - performance.now();
        if (wait > 0) await sleep(wait);
        await touch("touchMove", samples[i]);
    }
    await touch("touchEnd", null);
    const lifted = performance.now();
    let seen = null;
    let stroke = null;
    await until(async () => {
        const now = await committedIds();
        for (const [id, s] of now) {
            if (!before.has(id) && !id.startsWith("fill-")) {
                seen = performance.now();
                stroke = s;
                return true;
            }
        }
        return false;
    }, 20_000);
    return {began, lifted, shownAfter: seen === null ? null : (seen - lifted) / 1000,
            kept: stroke ? stroke.points.length : 0, id: stroke?.id};
}

const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const f2 = (v) => (v === null || v === undefined ? "-" : v.toFixed(2));
const size = (bytes) => (bytes >= 1e6 ? `${(bytes / 1e6).toFixed(2)} MB` : `${(bytes / 1e3).toFixed(1)} kB`);

const rows = [];
async function measureRow(link, kind, rate, canvasSize) {
    link.shape(rate);
    const phone = await drawingPage(link, kind);
    const shown = [];
    const kept = [];
    let bytes = 0;
    let requestCount = 0;
    let seconds = 0;
    let lost = 0;
    try {
        for (let row = 0; row < perRow; row++) {
            const sentBefore = link.sent();
            const requestsBefore = phone.requests.length;
            const result = await drawOne(phone, row);
            const ended = result.shownAfter === null ? performance.now() : result.lifted + result.shownAfter * 1000;
            bytes += link.sent() - sentBefore;
            const during = phone.requests.filter((t) => t >= result.began && t <= ended).length;
            requestCount += phone.requests.length - requestsBefore;
            seconds += (ended - result.began) / 1000;
            if (result.shownAfter === null) {
                lost += 1;
            } else {
                shown.push(result.shownAfter);
            }
            kept.push(result.kept);
            void during;
            await sleep(700);
        }
    } finally {
        await phone.close();
    }
    // The strokes drawn here go again, so the next row meets the canvas it names.
    for (let i = 0; i < perRow - lost; i++) filler.add({kind: "undo"});
    await sendAll(filler, "undoing");
    const row = {
        link: `${kind === "encrypted" ? "encrypted" : "any browser"}, ${rate} Mbit/s`,
        canvas: canvasSize,
        reply: requestCount ? bytes / requestCount : 0,
        p50: shown.length ? quantile(shown, 0.5) : null,
        max: shown.length ? Math.max(...shown) : null,
        lost,
        perSecond: seconds ? requestCount / seconds : 0,
        kept: kept.length ? `${Math.min(...kept)}-${Math.max(...kept)}` : "-",
    };
    rows.push(row);
    console.log(`| ${row.link} | ${row.canvas} | ${size(row.reply)} | ${f2(row.p50)} / ${f2(row.max)} s` +
                `${row.lost ? `, ${row.lost} of ${perRow} not whole within 20 s` : ""} | ${row.perSecond.toFixed(1)} | ` +
                `${row.kept} of 121 |`);
}

// Five encrypted pages that only follow the drawing, on one link.
async function idlePages(link) {
    link.shape(30);
    const port = vellora.port;
    const origin = `http://${link.address}:${port}`;
    const opened = await link.browser(origin);
    const url = encryptedLink(origin);
    try {
        for (let i = 0; i < 5; i++) {
            const context = await opened.browser.newContext({viewport: {width: 390, height: 844}, isMobile: true});
            await serveControllerOrigin(context, link.address);
            const tab = await context.newPage();
            await delayed(context, tab);
            await tab.goto(url);
            await tab.getByLabel("Your name").fill(`Idle ${i}`);
            await tab.getByRole("button", {name: "Join"}).click();
            await shown(tab, tab.getByRole("img", {name: /Draw here/}));
        }
        await sleep(3000);
        const from = link.sent();
        await sleep(10_000);
        const perSecond = (link.sent() - from) / 10;
        console.log(`five idle encrypted pages, ${filled} strokes, 30 Mbit/s: ${size(perSecond)}/s in all`);
    } finally {
        await opened.close();
    }
}

const firstNet = Number(values.net);
const links = [new Link(firstNet), new Link(firstNet + 1)];
// Cut short, the phones' namespaces still go at once (the benchmark's own
// goes with its last process).
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
        for (const link of links) link.down();
        // Left running, they would keep the benchmark's namespace alive.
        vellora.child?.kill("SIGKILL");
        presenter.child?.child?.kill("SIGKILL");
        process.exit(1);
    });
}
try {
    for (const link of links) link.up();
    console.log("| link, down | canvas | reply | last point held after the finger lifts, p50 / max | requests/s | samples kept |");
    console.log("|---|---|---|---|---|---|");
    const canvases = values.quick ? [300] : [0, 50, 150, 300];
    for (const canvasSize of canvases) {
        await fillTo(canvasSize);
        if (!values.quick) await measureRow(links[0], "encrypted", 30, canvasSize);
        if (canvasSize === 300) {
            if (values.quick) await measureRow(links[0], "encrypted", 30, canvasSize);
            await measureRow(links[0], "plain", 30, canvasSize);
            await measureRow(links[0], "encrypted", 8, canvasSize);
            await measureRow(links[0], "plain", 8, canvasSize);
        } else if (!values.quick) {
            await measureRow(links[0], "plain", 30, canvasSize);
        }
    }
    await idlePages(links[1]);
} finally {
    for (const link of links) link.down();
    approving = false;
    await vellora.stop();
    await presenter.stop();
}
process.exit(0);
