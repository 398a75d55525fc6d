// Shared pieces of the page's Node tests: where things are, the page's own
// channel module, and child processes that answer line by line.

import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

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

export function hexToBytes(hex) {
    return Uint8Array.from(Buffer.from(hex, "hex"));
}

export function bytesToHex(bytes) {
    return Buffer.from(bytes).toString("hex");
}

// A child that reads one line and answers one line; `ask` resolves with the
// next line it prints.
export class LineChild {
    constructor(program, args, options = {}) {
        this.child = spawn(program, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
        this.errors = "";
        this.child.stderr.on("data", (chunk) => (this.errors += chunk));
        this.waiting = [];
        this.lines = [];
        this.ended = new Promise((resolve) => this.child.on("close", resolve));
        createInterface({ input: this.child.stdout }).on("line", (line) => {
            const next = this.waiting.shift();
            if (next) next(line);
            else this.lines.push(line);
        });
        this.child.on("close", () => {
            for (const next of this.waiting.splice(0)) next(null);
        });
    }

    nextLine() {
        if (this.lines.length > 0) return Promise.resolve(this.lines.shift());
        if (this.child.exitCode !== null) return Promise.resolve(null);
        return new Promise((resolve) => this.waiting.push(resolve));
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
