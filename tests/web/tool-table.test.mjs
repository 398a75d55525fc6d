// The computer's tool table against what the page keeps of each tool: a row
// the page lacks, or whose traits the page reads differently, fails here
// rather than vanishing from a device's toolbar.

import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import path from "node:path";
import {describe, test} from "node:test";

import {binaryDir, loadPageScripts} from "./support.mjs";

const page = await loadPageScripts();

const table = JSON.parse(execFileSync(path.join(binaryDir, "bin", "tool-table"), {encoding: "utf8"}));

// The table as a state document carries it.
function wireTable() {
    const out = {};
    for (const row of table) {
        const entry = {title: row.title};
        if (row.strokes.length) entry.strokeKinds = row.strokes;
        if (row.feature) entry.feature = row.feature;
        if (row.secure) entry.secure = true;
        if (row.action) entry.action = true;
        out[row.id] = entry;
    }
    return out;
}

describe("every row of the computer's tool table", () => {
    test("the page has a row for each tool and none for a tool the computer lacks", () => {
        assert.deepEqual(Object.keys(page.pageTools).sort(), table.map((row) => row.id).sort());
    });

    for (const row of table) {
        test(`${row.id}: the page reads its traits as the computer does`, () => {
            const mine = page.pageTool(row.id);
            assert.ok(mine, "the page has no row for it");
            assert.match(mine.icon, /^M[0-9MmLlHhVvCcSsQqTtAaZz.,\s-]+$/, "its icon");
            const marks = row.shape === "textBox" ? [row.id] : row.strokes;
            assert.deepEqual(mine.marks ?? [], marks, "the kinds of mark it leaves");
            for (const kind of marks) {
                assert.equal(page.markTool(kind), mine, kind);
                assert.equal(page.markShape(kind), row.shape, kind);
                assert.equal(page.leavesTrail(kind), row.marks === "trail", kind);
            }
            assert.equal(mine.shape ?? "none", row.shape, "its shape");
            assert.equal(mine.lineScale ?? 1, row.lineScale, "its line's width");
            assert.deepEqual(mine.options, row.options, "its controls");
            assert.equal(typeof mine.act === "string", row.action, "the command its button sends");
        });
    }

    test("each control a row names is one the page can build", () => {
        const stub = {session: {}, choice: {}, storage: {}, act() {}, sendSoon() {}};
        const controls = page.toolControls(stub);
        for (const row of table)
            for (const name of row.options)
                assert.equal(typeof controls[name]?.build, "function", `${row.id}: ${name}`);
    });

    test("a device offered every feature shows every tool", () => {
        const features = [...new Set(table.map((row) => row.feature).filter(Boolean))];
        const ids = table.map((row) => row.id);
        assert.deepEqual(page.offeredTools({toolbar: ids, features, tools: wireTable()}, false), ids);
    });
});
