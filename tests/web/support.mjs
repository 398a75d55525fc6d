// Shared pieces of the page's Node tests: where things are, the page's own
// channel module, and child processes that answer line by line.

import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {createECDH} from "node:crypto";
import {cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {createInterface} from "node:readline";
import {after, before} from "node:test";
import {fileURLToPath} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.VEL_SOURCE_DIR ?? path.resolve(here, "..", "..");
export const binaryDir = process.env.VEL_BINARY_DIR ?? path.join(sourceDir, "build");

// The module exactly as the page gets it. It is loaded from its text because
// the resources folder is served as it is and has no package file to mark
// its scripts as modules for Node.
export async function loadPageModule(name) {
    const text = readFileSync(path.join(sourceDir, "resources", name), "utf8");
    return import(`data:text/javascript;base64,${Buffer.from(text).toString("base64")}`);
}

// The page's scripts as the browser gets them, importing each other by their
// relative names: copied beside a package file that marks them as modules.
let pageFolder = null;
export async function loadPageScripts() {
    if (!pageFolder) {
        pageFolder = mkdtempSync(path.join(os.tmpdir(), "vellora-page-"));
        const folder = pageFolder;
        process.on("exit", () => rmSync(folder, {recursive: true, force: true}));
        for (const name of readdirSync(path.join(sourceDir, "resources")).filter((n) => n.endsWith(".js")))
            cpSync(path.join(sourceDir, "resources", name), path.join(pageFolder, name));
        writeFileSync(path.join(pageFolder, "package.json"), "{\"type\":\"module\"}\n");
    }
    return import(path.join(pageFolder, "controller.js"));
}

// The C++ string constants of a generated header, by name.
export function headerStrings(file) {
    const text = readFileSync(file, "utf8");
    const out = {};
    const constant = /constexpr\s+char\s+(\w+)\[\]\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g;
    for (const match of text.matchAll(constant)) {
        const pieces = [...match[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
        out[match[1]] = pieces.join("").replace(/\\(.)/g, "$1");
    }
    return out;
}

export function hexToBytes(hex) { return Uint8Array.from(Buffer.from(hex, "hex")); }

export function bytesToHex(bytes) { return Buffer.from(bytes).toString("hex"); }

// A child that reads one line and answers one line; `ask` resolves with the
// next line it prints.
export class LineChild {
    constructor(program, args, options = {}) {
        this.child = spawn(program, args, {stdio: ["pipe", "pipe", "pipe"], ...options});
        this.errors = "";
        this.child.stderr.on("data", (chunk) => (this.errors += chunk));
        this.waiting = [];
        this.lines = [];
        this.ended = new Promise((resolve) => this.child.on("close", resolve));
        createInterface({input: this.child.stdout}).on("line", (line) => {
            const next = this.waiting.shift();
            if (next)
                next(line);
            else
                this.lines.push(line);
        });
        this.child.on("close", () => {
            for (const next of this.waiting.splice(0)) next(null);
        });
    }

    // The next line, or null when the child ended or `limitMs` passed first;
    // a line that comes later is kept for the next call.
    nextLine(limitMs = 20_000) {
        if (this.lines.length > 0) return Promise.resolve(this.lines.shift());
        if (this.child.exitCode !== null) return Promise.resolve(null);
        return new Promise((resolve) => {
            const timer = setTimeout(() => {
                this.waiting = this.waiting.filter((w) => w !== take);
                resolve(null);
            }, limitMs);
            const take = (line) => {
                clearTimeout(timer);
                resolve(line);
            };
            this.waiting.push(take);
        });
    }

    ask(line, limitMs = 20_000) {
        this.child.stdin.write(`${line}\n`);
        return this.nextLine(limitMs);
    }

    async close() {
        this.child.stdin.end();
        await this.ended;
    }
}

// The Vellora program as a child, in a home of its own, on a port of its own.
export class VelloraProcess {
    static program() { return process.env.VELLORA_PROGRAM ?? path.join(binaryDir, "bin", "Vellora"); }

    // `args` come after the port: options the program starts with; `env`
    // adds to or replaces its environment (an X display for Live view).
    constructor({sessionBus, args = [], env = {}} = {}) {
        this.args = args;
        this.env = env;
        this.home = mkdtempSync(path.join(os.tmpdir(), "vellora-home-"));
        for (const dir of ["config", "data", "run"]) mkdirSync(path.join(this.home, dir), {mode: 0o700});
        this.sessionBus = sessionBus;
        this.output = "";
    }

    get secrets() { return path.join(this.home, "data", "vellora", "secrets"); }

    // The settings the program reads at start, as the presenter left them.
    get settingsFile() { return path.join(this.home, "config", "vellora", "settings.json"); }

    changeSettings(change) {
        let settings = {};
        try {
            settings = JSON.parse(readFileSync(this.settingsFile, "utf8"));
        } catch (error) {
            mkdirSync(path.dirname(this.settingsFile), {recursive: true, mode: 0o700});
        }
        writeFileSync(this.settingsFile, JSON.stringify({...settings, ...change}));
    }

    async start() {
        // A restart keeps its port: devices know the computer by its address.
        // Only a first start may move to another port when something took
        // the drawn one before the program came to listen on it.
        const firstStart = this.port === undefined;
        for (let attempt = 0;; attempt++) {
            this.port ??= await freeLoopbackPort();
            try {
                return await this.startOnce();
            } catch (error) {
                if (!firstStart || attempt >= 4 || !/Address already in use/.test(this.output)) throw error;
                this.child.kill("SIGKILL");
                await this.exited;
                this.port = undefined;
                this.output = "";
            }
        }
    }

    async startOnce() {
        const env = {
            PATH: "/usr/bin:/bin",
            HOME: this.home,
            XDG_CONFIG_HOME: path.join(this.home, "config"),
            XDG_DATA_HOME: path.join(this.home, "data"),
            XDG_RUNTIME_DIR: path.join(this.home, "run"),
            QT_QPA_PLATFORM: "offscreen",
            // Never the machine's own services: nothing is announced on the
            // network and no real notification pops up.
            DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(this.home, "no-system-bus")}`,
            DBUS_SESSION_BUS_ADDRESS: this.sessionBus ?? `unix:path=${path.join(this.home, "no-session-bus")}`,
            ...this.env,
        };
        this.child = spawn(VelloraProcess.program(), ["--port", String(this.port), ...this.args], {
            env,
            stdio: ["ignore", "pipe", "pipe"],
        });
        this.child.stdout.on("data", (chunk) => (this.output += chunk));
        this.child.stderr.on("data", (chunk) => (this.output += chunk));
        this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({code, signal})));
        // The program is ready when its port answers; it may take a moment to
        // open its stores, and it may end at once with a reason.
        const deadline = Date.now() + 30_000;
        while (Date.now() < deadline) {
            if (this.child.exitCode !== null) throw new Error(`Vellora ended: ${this.output}`);
            if (/Address already in use/.test(this.output)) throw new Error(`Vellora did not listen: ${this.output}`);
            if (await portAnswers(this.port)) return;
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        throw new Error(`Vellora did not listen: ${this.output}`);
    }

    // What a pairing link would tell a device: the host key and the token,
    // read from the program's file secret store.
    pairing() {
        const raw = readFileSync(path.join(this.secrets, "vellora.mac.connections.lan-host-key"));
        const ecdh = createECDH("prime256v1");
        ecdh.setPrivateKey(raw);
        const key = ecdh.getPublicKey().toString("base64");
        const token = readFileSync(path.join(this.secrets, "vellora.mac.connections.token"), "utf8");
        return {key, token};
    }

    link() {
        const {key, token} = this.pairing();
        const items = new URLSearchParams({endpoint: `http://127.0.0.1:${this.port}`, token, key});
        return `https://controller.vellora.example/controller/#${items.toString().replaceAll("+", "%2B")}`;
    }

    // Ends the program with `signal`: SIGTERM is an orderly quit, SIGKILL a
    // crash. The home stays for a restart.
    async end(signal = "SIGTERM") {
        if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
            this.child.kill(signal);
            const timer = setTimeout(() => this.child.kill("SIGKILL"), 20_000);
            await this.exited;
            clearTimeout(timer);
        }
    }

    async stop() {
        await this.end();
        rmSync(this.home, {recursive: true, force: true});
    }
}


// A loopback port nothing listens on, drawn below the kernel's ephemeral
// range: a port bind(0) hands out is the kind the next outgoing connection of
// a test running beside this one gets, and it then holds it when the program
// comes to listen.
export async function freeLoopbackPort() {
    for (let attempt = 0; attempt < 64; attempt++) {
        const port = 20000 + Math.floor(Math.random() * 12000);
        const free = await new Promise((resolve) => {
            const server = net.createServer();
            server.once("error", () => resolve(false));
            server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
        });
        if (free) return port;
    }
    throw new Error("no free loopback port");
}

export function portAnswers(port) {
    return new Promise((resolve) => {
        const socket = net.connect({host: "127.0.0.1", port});
        socket.once("connect", () => {
            socket.destroy();
            resolve(true);
        });
        socket.once("error", () => resolve(false));
    });
}

// The presenter: a notification server on a private bus that reports each
// connection request and answers it when told. With `settings` the bus also
// carries the accessibility bus, and the presenter can use the program's
// settings window; `environment` then says what the program needs for it.
export class Presenter {
    static program() { return path.join(binaryDir, "tests", "notification-approver"); }

    constructor({settings = false} = {}) {
        this.settings = settings;
        this.environment = {};
        // Lines read while looking for a line of another kind.
        this.heldLines = [];
    }

    async start() {
        this.child = new LineChild(Presenter.program(), this.settings ? ["--settings"] : []);
        const first = await this.child.nextLine(40_000);
        if (!first) throw new Error(`the notification server did not start: ${this.child.errors}`);
        ({bus: this.bus, environment: this.environment = {}} = JSON.parse(first));
    }

    // The next line that `wanted` holds for, keeping the others for their
    // own reader; null when none came within `limitMs`.
    async nextOf(wanted, limitMs = 20_000) {
        const held = this.heldLines.findIndex(wanted);
        if (held >= 0) return this.heldLines.splice(held, 1)[0];
        const deadline = Date.now() + limitMs;
        for (;;) {
            const line = await this.child.nextLine(Math.max(1, deadline - Date.now()));
            if (!line) return null;
            const parsed = JSON.parse(line);
            if (wanted(parsed)) return parsed;
            this.heldLines.push(parsed);
        }
    }

    nextRequest() { return this.nextOf((line) => "summary" in line); }

    answer(id, action) { this.child.child.stdin.write(`${JSON.stringify({id, action})}\n`); }

    // Sets the switch of the tool named `tool` on Settings > Tools, as the
    // presenter would; whether the tool is shown afterwards.
    async showTool(tool, shown) {
        this.child.child.stdin.write(`${JSON.stringify({tool, shown})}\n`);
        const answer = await this.nextOf((line) => line.tool === tool, 90_000);
        if (!answer) throw new Error(`the settings window did not answer about ${tool}: ${this.child.errors}`);
        if (answer.error) throw new Error(`${tool} on Settings > Tools: ${answer.error}`);
        return answer.shown;
    }

    async stop() {
        if (this.child) await this.child.close();
    }
}

// ------------------------------------------------------------- the browser

export const chromiumPath = "/usr/bin/chromium";
export const playwrightPath = path.join(here, "node_modules", "playwright-core", "index.mjs");

// Why the presenter cannot use the settings window here, or null.
export function missingAccessibility() {
    return existsSync("/usr/libexec/at-spi-bus-launcher") ? null : "at-spi2-core is not installed";
}

// What a browser test needs that may not be here, for its skip reason.
export function missingForBrowser() {
    return [chromiumPath, playwrightPath, VelloraProcess.program(), Presenter.program()].filter((p) => !existsSync(p));
}

export async function launchChromium() {
    const {chromium} = await import(playwrightPath);
    return chromium.launch({
        executablePath: chromiumPath,
        headless: true,
        args: [
            "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync"
        ],
    });
}

export const controllerOrigin = "https://controller.vellora.example";
const types = {
    js: "text/javascript",
    css: "text/css",
    html: "text/html",
    svg: "image/svg+xml",
    png: "image/png"
};

// Answers the page's own origin from the resources folder, as its web host
// would; any other outside address is refused, so nothing leaves the machine.
// `computer` is the address the program is reached at, loopback unless a
// benchmark puts the page in a network namespace of its own.
export async function serveControllerOrigin(context, computer = "127.0.0.1") {
    const elsewhere = new RegExp(`^https?://(?!${computer.replaceAll(".", "\\.")}[:/])`);
    await context.route(elsewhere, async (route) => {
        const url = new URL(route.request().url());
        if (url.origin !== controllerOrigin || !url.pathname.startsWith("/controller/")) return route.abort();
        const name = url.pathname.slice("/controller/".length) || "controller.html";
        const file = path.join(sourceDir, "resources", name);
        if (!/^[A-Za-z0-9._/-]+$/.test(name) || name.includes("..") || !existsSync(file)) {
            return route.fulfill({status: 404, body: ""});
        }
        const type = types[path.extname(name).slice(1)] ?? "application/octet-stream";
        return route.fulfill({status: 200, contentType: type, body: readFileSync(file)});
    });
}

// Asks `done` until it gives something, or fails the test after `limitMs`.
export async function until(done, what, limitMs = 20_000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
        const value = await done();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`gave up waiting: ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// A private X server for the program's Live view and its overlay; it picks
// its own display number and tells it on a pipe. With `compositor`, picom
// blends the overlay's see-through parts over the desktop, as on a
// presenter's own; with `windowManager`, openbox manages the windows. Either
// gives `screen`. `size` is the screen's, "WIDTHxHEIGHT"; the screen's grabs
// need the one it is by default.
export class Xvfb {
    static missing() { return existsSync("/usr/bin/Xvfb") ? null : "Xvfb is not installed"; }
    static missingCompositor() {
        if (!existsSync("/usr/bin/picom")) return "picom is not installed";
        if (!existsSync(Screen.program())) return `${Screen.program()} was not built`;
        return null;
    }
    static missingWindowManager() {
        if (!existsSync("/usr/bin/openbox")) return "openbox is not installed";
        if (!existsSync(Screen.program())) return `${Screen.program()} was not built`;
        return null;
    }

    constructor({compositor = false, windowManager = false, size = `${Screen.width}x${Screen.height}`} = {}) {
        this.compositor = compositor;
        this.windowManager = windowManager;
        this.size = size;
    }

    async start() {
        this.child = spawn(
            "/usr/bin/Xvfb",
            ["-displayfd", "3", "-screen", "0", `${this.size}x24`, "+extension", "RANDR", "-nolisten", "tcp", "-noreset"],
            {stdio: ["ignore", "ignore", "pipe", "pipe"]});
        let errors = "";
        this.child.stderr.on("data", (chunk) => (errors += chunk));
        const number = await new Promise((resolve) => {
            let text = "";
            this.child.stdio[3].on("data", (chunk) => {
                text += chunk;
                if (text.includes("\n")) resolve(text.trim());
            });
            this.child.on("exit", () => resolve(null));
        });
        if (!number) throw new Error(`Xvfb did not start: ${errors}`);
        this.display = `:${number}`;
        if (this.compositor) {
            this.picom = spawn(
                "/usr/bin/picom", ["--backend", "xrender", "--config", "/dev/null", "--no-fading-openclose"],
                {env: {...process.env, DISPLAY: this.display}, stdio: "ignore"});
            this.screen = new Screen(this.display);
            if (await this.screen.order("composited") !== "yes") throw new Error("picom did not start");
        }
        if (this.windowManager) {
            this.screen ??= new Screen(this.display);
            const managed = await this.screen.order("manage");
            if (managed !== "ok") throw new Error(`openbox did not start: ${managed}`);
        }
        return this.display;
    }

    async stop() {
        if (this.screen) await this.screen.stop();
        for (const child of [this.picom, this.child]) {
            if (!child || child.exitCode !== null || child.signalCode !== null) continue;
            const ended = new Promise((resolve) => child.on("exit", resolve));
            child.kill("SIGTERM");
            await ended;
        }
    }
}

// The screen of a private X server as the presenter sees it, through the
// x-screen helper.
export class Screen {
    static program() { return path.join(binaryDir, "tests", "x-screen"); }
    static width = 1280;
    static height = 800;

    constructor(display) { this.child = new LineChild(Screen.program(), [], {env: {...process.env, DISPLAY: display}}); }

    async order(line) {
        const answer = await this.child.ask(line, 60_000);
        if (answer === null) throw new Error(`x-screen did not answer "${line}": ${this.child.errors}`);
        return answer;
    }

    // The desktop behind every window becomes `colour` (0xRRGGBB).
    async background(colour) {
        assert.equal(await this.order(`background ${colour.toString(16).padStart(6, "0")}`), "ok");
    }

    // Asks the window titled `title` to close, once it shows; false when it
    // did not show within `seconds`.
    async closeWindow(title, seconds = 20) {
        const answer = await this.order(`close ${seconds} ${title}`);
        if (answer === "still there") throw new Error(`the window "${title}" did not close`);
        return answer === "closed";
    }

    // The whole screen as shown at one moment; `at(x, y)` in fractions of
    // the screen gives 0xRRGGBB.
    async grab() {
        const hex = await this.order(`grab 0 0 ${Screen.width} ${Screen.height}`);
        assert.equal(hex.length, Screen.width * Screen.height * 6, "the screen could not be read");
        const bytes = Buffer.from(hex, "hex");
        const pixel = (x, y) => {
            const i = 3 * (Math.round(y) * Screen.width + Math.round(x));
            return (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        };
        return {
            pixel,
            // The grab as a PPM picture in a file of its own, to look at
            // when a test fails; the file's path.
            save: () => {
                const file = path.join(mkdtempSync(path.join(os.tmpdir(), "vellora-screen-")), "screen.ppm");
                writeFileSync(file, Buffer.concat([Buffer.from(`P6 ${Screen.width} ${Screen.height} 255\n`), bytes]));
                return file;
            },
            // In fractions of the screen, kept on it.
            at: ([fx, fy]) => pixel(Math.min(Screen.width - 1, Math.max(0, fx * Screen.width)),
                                    Math.min(Screen.height - 1, Math.max(0, fy * Screen.height))),
            // The pixels of a box `half` pixels each way around a point given
            // in fractions of the screen.
            around: ([fx, fy], half) => {
                const out = [];
                const cx = Math.round(fx * Screen.width);
                const cy = Math.round(fy * Screen.height);
                for (let y = Math.max(0, cy - half); y <= Math.min(Screen.height - 1, cy + half); y++)
                    for (let x = Math.max(0, cx - half); x <= Math.min(Screen.width - 1, cx + half); x++)
                        out.push(pixel(x, y));
                return out;
            },
        };
    }

    async stop() { await this.child.close(); }
}

// Opens `link` in a new tab of `context`, joins as `name` and is let in by
// the presenter.
export async function joinPage(context, presenter, link, name) {
    const tab = await context.newPage();
    const problems = [];
    tab.on("pageerror", (error) => problems.push(String(error)));
    await tab.goto(link);
    await tab.getByLabel("Your name").fill(name);
    await tab.getByRole("button", {name: "Join"}).click();
    const request = await presenter.nextRequest();
    assert.ok(request, `${name} was never announced`);
    presenter.answer(request.id, "allow");
    const canvas = tab.getByRole("img", {name: /Draw here/});
    await canvas.waitFor({state: "visible", timeout: 20_000});
    return {context, tab, canvas, problems};
}

// The newest "Any browser:" link the program printed, pointed at this
// computer's loopback address and the program's own port: tests send nothing
// to the network, and the machine may have no network address at all.
export async function printedLink(vellora, after = "") {
    const link = await until(() => {
        const lines = vellora.output.split("\n").filter((l) => l.startsWith("Any browser: "));
        const newest = lines.at(-1)?.slice("Any browser: ".length);
        return newest && newest !== after ? newest : null;
    }, "an Any browser: line");
    const url = new URL(link);
    assert.equal(url.pathname, "/plain/");
    assert.match(url.searchParams.get("t"), /^[0-9a-f]{32}$/);
    return {printed: link, loopback: `http://127.0.0.1:${vellora.port}/plain/?t=${url.searchParams.get("t")}`};
}

// The presenter, the program and Chromium for the tests of one suite,
// started before them and stopped after them. With `display` the program
// runs on a private X server, where Live view can capture; with `compositor`
// as well, picom runs there and `screen` shows what the presenter sees. With
// `settingsWindow` the presenter can use the program's settings window.
// `settings` are the presenter's settings before the program starts;
// `screenSize` and `windowManager` go to the X server.
export function programInBrowser({
    args = [],
    display = false,
    compositor = false,
    windowManager = false,
    screenSize = undefined,
    settingsWindow = false,
    settings = null
} = {}) {
    const suite = {
        presenter: new Presenter({settings: settingsWindow}),
        vellora: null,
        browser: null,
        x: display ? new Xvfb({compositor, windowManager, size: screenSize}) : null,
        screen: null,
    };
    before(async () => {
        await suite.presenter.start();
        const env = suite.x ? {DISPLAY: await suite.x.start(), QT_QPA_PLATFORM: "xcb"} : {};
        suite.screen = suite.x?.screen ?? null;
        suite.vellora =
            new VelloraProcess({sessionBus: suite.presenter.bus, args, env: {...env, ...suite.presenter.environment}});
        if (settings) suite.vellora.changeSettings(settings);
        await suite.vellora.start();
        suite.browser = await launchChromium();
    });
    after(async () => {
        if (suite.browser) await suite.browser.close();
        if (suite.vellora) await suite.vellora.stop();
        if (suite.x) await suite.x.stop();
        await suite.presenter.stop();
    });
    return suite;
}
