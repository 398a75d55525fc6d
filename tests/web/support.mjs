// Shared pieces of the page's Node tests: where things are, the page's own
// channel module, and child processes that answer line by line.

import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {createECDH} from "node:crypto";
import {cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {createInterface} from "node:readline";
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
        for (const name of ["controller.js", "secure-lan.js", "native-controls.js"])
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

    ask(line) {
        this.child.stdin.write(`${line}\n`);
        return this.nextLine();
    }

    async close() {
        this.child.stdin.end();
        await this.ended;
    }
}

// The Vellora program as a child, in a home of its own, on a port of its own.
export class VelloraProcess {
    static program() { return process.env.VELLORA_PROGRAM ?? path.join(binaryDir, "bin", "Vellora"); }

    // `args` come after the port: options the program starts with.
    constructor({sessionBus, args = []} = {}) {
        this.args = args;
        this.home = mkdtempSync(path.join(os.tmpdir(), "vellora-home-"));
        for (const dir of ["config", "data", "run"]) mkdirSync(path.join(this.home, dir), {mode: 0o700});
        this.sessionBus = sessionBus;
        this.output = "";
    }

    get secrets() { return path.join(this.home, "data", "vellora", "secrets"); }

    async start() {
        // A restart keeps its port: devices know the computer by its address.
        // Only a first start may move to another port when something took
        // the drawn one before the program came to listen on it.
        const firstStart = this.port === undefined;
        for (let attempt = 0; ; attempt++) {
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
// connection request and answers it when told.
export class Presenter {
    static program() { return path.join(binaryDir, "tests", "notification-approver"); }

    async start() {
        this.child = new LineChild(Presenter.program(), []);
        const first = await this.child.nextLine();
        if (!first) throw new Error(`the notification server did not start: ${this.child.errors}`);
        this.bus = JSON.parse(first).bus;
    }

    async nextRequest() {
        const line = await this.child.nextLine();
        return line ? JSON.parse(line) : null;
    }

    answer(id, action) { this.child.child.stdin.write(`${JSON.stringify({id, action})}\n`); }

    async stop() {
        if (this.child) await this.child.close();
    }
}

// Headless Chromium from Debian, driven through playwright-core from this
// folder's node_modules.
const chromiumPath = "/usr/bin/chromium";
const playwrightPath = path.join(here, "node_modules", "playwright-core", "index.mjs");

// What the browser tests against the real program need and this machine
// lacks: the skip reason of their describe(), or false.
export function missingForBrowserTests() {
    const missing =
        [chromiumPath, playwrightPath, VelloraProcess.program(), Presenter.program()].filter((p) => !existsSync(p));
    return missing.length > 0 && `missing: ${missing.join(", ")}`;
}

export async function launchChromium() {
    const {chromium} = await import(playwrightPath);
    return chromium.launch({
        executablePath: chromiumPath,
        headless: true,
        args: [
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
        ],
    });
}

// Ends what a browser test started, whichever of it did start.
export async function stopAll({browser, vellora, presenter}) {
    if (browser) await browser.close();
    if (vellora) await vellora.stop();
    await presenter.stop();
}

// A guest's mouse line across the canvas at 30% of its height, from 20% to
// 60% of its width, as it reached the drawing.
export function assertMouseLine(stroke) {
    assert.equal(stroke.tool, "pen");
    assert.ok(stroke.points.length >= 10, `only ${stroke.points.length} points arrived`);
    const xs = stroke.points.map((p) => p.x);
    assert.ok(Math.abs(xs[0] - 0.2) < 0.02 && Math.abs(xs.at(-1) - 0.6) < 0.02, `x from ${xs[0]} to ${xs.at(-1)}`);
    assert.ok(stroke.points.every((p) => Math.abs(p.y - 0.3) < 0.02));
}

// The guest on `tab` asks to join as `name`; the request the presenter is
// shown for it.
export async function joinAs(tab, presenter, name) {
    await tab.getByLabel("Your name").fill(name);
    await tab.getByRole("button", {name: "Join"}).click();
    const request = await presenter.nextRequest();
    assert.ok(request, "no connection request was shown");
    assert.equal(request.summary, `${name} wants to draw`);
    return request;
}
