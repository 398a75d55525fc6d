// The drawing controller: join, wait for the presenter, draw with the pen,
// undo and clear, and show the shared drawing. This module starts the page
// and follows the computer; each concern has its module, and the logic is
// kept apart from the document so that it can run, and be tested, without a
// browser.

import {installCanvas} from "./input.js";
import {$, makeButton, show} from "./dom.js";
import {installLiveView} from "./live.js";
import {installShortcuts} from "./native-controls.js";
import {installSlides} from "./slides.js";
import {firstCharacters, loadIdentity, makeStorage, nameLimit, Session} from "./state.js";
import {admissionMessage, fill, strings} from "./strings.js";
import {installToolbar, offeredTools, penColours, penWidths, textSizes, toolRow} from "./toolbar.js";
import {addressSpace, launchFrom, ownerTransport, plainTransport, secureTransport} from "./transport.js";

export * from "./canvas.js";
export * from "./state.js";
export * from "./strings.js";
export * from "./toolbar.js";
export * from "./tools.js";
export * from "./transport.js";

export const productPort = "49217";

async function start() {
    // Dates in the page's own language, as its sentences are. Making the
    // format loads the language's calendar data, which a page that never
    // saves anything should not wait for at start.
    let pageDate = null;
    const formatDate = (date) => {
        pageDate ??= new Intl.DateTimeFormat(document.documentElement.lang || undefined,
                                             {dateStyle: "short", timeStyle: "short"});
        return pageDate.format(date);
    };

    const storage = makeStorage(globalThis.localStorage);
    const launch = launchFrom(location.href, window);
    const status = $("status");
    const say = (text) => {
        if (status.textContent !== text) status.textContent = text;
    };
    const notConnected = (text) => {
        show("waiting");
        $("waiting-title").textContent = strings.notConnected;
        $("waiting-text").textContent = text;
    };

    if (launch.kind === "none" || launch.kind === "broken") {
        notConnected(launch.kind === "none" ? strings.noLink : strings.badLink);
        return;
    }

    let transport;
    try {
        if (launch.kind === "owner")
            transport = ownerTransport(launch);
        else if (launch.kind === "plain")
            transport = plainTransport(launch);
        else
            transport = await secureTransport(launch);
    } catch (error) {
        notConnected(error.message);
        return;
    }

    const device = launch.kind === "owner" ? "Computer" : "Browser";
    const identity = loadIdentity(storage, device);
    const canvas = $("canvas");
    const drawSection = $("draw");
    const choice = {
        tool: storage.get("tool") ?? "pen",
        colour: storage.get("colour") ?? penColours[0].value,
        width: Number.parseInt(storage.get("width") ?? "", 10) || penWidths[1].value,
        shape: storage.get("shape") ?? "rectangle",
        textSize: Number.parseInt(storage.get("textSize") ?? "", 10) || textSizes[1].value,
        zoom: 2,
    };
    if (!penColours.some((c) => c.value === choice.colour)) choice.colour = penColours[0].value;
    if (!penWidths.some((w) => w.value === choice.width)) choice.width = penWidths[1].value;
    const plain = () => launch.kind === "plain" || session.document?.plain === true;

    const session = new Session({transport, identity, storage, onChange: () => render()});
    // What every part of the page shares; the parts add what the others
    // call back.
    const page = {
        session,
        choice,
        storage,
        launch,
        identity,
        canvas,
        formatDate,
        // What this device knows before the hub's next answer says so.
        input: null,  // the pointer drawing right now
        sent: [],     // strokes and erasures waiting for the hub to take them
        trails: [],
        ownLasers: new Set(),  // shown by the local trail, not the hub's copy
        clockOffset: 0,
        picture: new Image(),
        say,
        act,
        sendNow,
        sendSoon,
        refresh,
        refreshOptions,
    };
    const {sent, picture} = page;
    let pictureFor = null;

    // A computer reached over loopback is this one: whether this device has
    // a network says nothing about reaching it (the program hands out a
    // loopback link when the computer has no network address at all).
    const overLoopback = addressSpace(launch.endpoint ?? launch.base) === "loopback";

    // The link was seen switched off: a stale code after that means the
    // presenter switched it on again, with a new code. A program that stops
    // switches the link off on its way out; the stop is what the page heard
    // last then.
    let sawSwitchedOff = false;
    function problemText(problem) {
        if (problem.code === "plainOff") sawSwitchedOff = true;
        if (problem.code === "network") sawSwitchedOff = false;
        if (problem.code === "plainStale" && sawSwitchedOff) return strings.switchedOnAgain;
        // A stale code on a page that drew before: the program started again.
        if (problem.code === "plainStale" && session.answered) return strings.newCode;
        if (problem.code !== "network") return problem.message;
        if (navigator.onLine === false && !overLoopback) return strings.offline;
        if (!session.answered) return strings.unreachable;
        return launch.kind === "plain" ? strings.stoppedPlain : strings.stopped;
    }

    // The computer takes a new request from a device it declined or removed
    // once the device has heard so and then stayed quiet for 2 s; asked
    // sooner, the request is the old one still on its way and is refused
    // again. A press in that time waits it out here, so every press reaches
    // the presenter.
    const askAgainPauseMs = 2300;
    let refusedStatus = "";
    let refusalHeardAt = 0;
    let joinAgainTimer = 0;
    function noteRefusal() {
        const refused = ["denied", "disconnected"].includes(session.status) ? session.status : "";
        if (refused && refused !== refusedStatus) refusalHeardAt = Date.now();
        refusedStatus = refused;
    }

    function render() {
        const problem = session.problem;
        if (problem) say(problemText(problem));
        if (session.status === "approved") {
            if (!problem) say(admissionMessage("approved"));
            show("draw");
            // A page on the any-browser link knows it sends in the clear
            // before its first drawing arrives.
            $("plain-note").hidden = !plain();
            // The controls wait while the computer does not answer, and stay
            // out of reach once this link can no longer draw at all.
            const paused = problem?.code === "network" || problem?.final === true;
            drawSection.inert = paused;
            drawSection.classList.toggle("paused", paused);
            $("paused").hidden = !paused;
            $("paused").textContent = paused ? problemText(problem) : "";
            if (paused) page.closeTextEditor();
            takeDocument();
            return;
        }
        if (session.status === "nameRequired" && !problem && !(session.joined && identity.name)) {
            show("join");
            say(admissionMessage("nameRequired"));
            return;
        }
        show("waiting");
        // A device that joins again by itself shows no form meanwhile.
        const rejoining = session.status === "nameRequired" && !problem;
        const title = {pending: strings.almostThere}[session.status] ??
            (rejoining ? strings.connecting : strings.notDrawing);
        $("waiting-title").textContent = title;
        $("waiting-text").textContent = problem ? problemText(problem) :
            rejoining                           ? "" :
                                                  admissionMessage(session.status);
        const code = session.status === "pending" ? session.pairingCode : "";
        $("code-block").hidden = code === "";
        $("code").textContent = code;
        $("join-again").hidden =
            !["denied", "disconnected", "full"].includes(session.status) || problem?.final === true;
        noteRefusal();
        $("join-again").disabled = joinAgainTimer !== 0;
        $("join-again").textContent = joinAgainTimer !== 0 ? strings.joinAgainSoon : strings.joinAgain;
        if (!problem) say(rejoining ? strings.connecting : admissionMessage(session.status));
    }

    // ---- following the document

    let shownTools = "";
    let shownOptions = "";
    function takeDocument() {
        const doc = session.document;
        if (!doc) return;
        if (Number.isFinite(doc.serverTime)) page.clockOffset = doc.serverTime - Date.now() / 1000;
        // What the hub has taken is in this answer; keep only the rest.
        for (let i = sent.length - 1; i >= 0; i--)
            if (!session.queue.pending.includes(sent[i].event)) sent.splice(i, 1);

        const offered = offeredTools(doc, launch.kind === "plain");
        const choosable = offered.filter((id) => toolRow(doc, id).action !== true);
        if (!choosable.includes(choice.tool)) choice.tool = choosable[0] ?? "pen";
        const toolsKey = `${offered.join()}|${choice.tool}`;
        if (toolsKey !== shownTools) {
            shownTools = toolsKey;
            tools.buildToolbar(offered);
        }
        const optionsKey = tools.optionsState(doc);
        if (optionsKey !== shownOptions) {
            shownOptions = optionsKey;
            tools.buildOptions();
        }
        updateActions(doc);
        live.update(doc);
        slides.update(doc);
        const source = session.imageSource;
        if (source && source.id !== pictureFor) {
            pictureFor = source.id;
            picture.src = source.source;
        } else if (!source && pictureFor !== null) {
            pictureFor = null;
            picture.removeAttribute("src");
        }
        const display = typeof doc.display === "string" && doc.display ? ` (${doc.display})` : "";
        canvas.setAttribute("aria-label", fill(strings.canvas, {display}));
        const notice = typeof doc.notice === "string" ? doc.notice : "";
        if ($("notice").textContent !== notice) $("notice").textContent = notice;
        page.layout();
        page.requestPaint();
    }

    // Shows the toolbar and the options again, as after a new document.
    function refresh() {
        shownTools = "";
        refreshOptions();
    }
    function refreshOptions() {
        shownOptions = "";
        takeDocument();
    }

    // ---- actions

    const actions = {
        undo: makeButton("undo", strings.undo, {onClick: () => act({kind: "undo"})}),
        redo: makeButton("redo", strings.redo, {onClick: () => act({kind: "redo"})}),
        clear: makeButton("clear", strings.clear, {onClick: () => act({kind: "clear"})}),
        visible: makeButton("visible", strings.hideDrawings, {
            onClick: () => act({kind: "visibility", enabled: session.document?.visible === false}),
        }),
    };
    // The canvas window's Edit keys click these, so the page's own rules
    // (typing in a field, an open dialog) apply to them too.
    for (const name of ["undo", "redo", "clear"]) actions[name].id = name;
    const live = installLiveView(page);
    const slides = installSlides(page);
    $("actions").append(actions.undo, actions.redo, actions.clear, actions.visible, live.group, slides.group);

    function updateActions(doc) {
        const visible = doc.visible !== false;
        actions.visible.setAttribute("aria-pressed", String(!visible));
        actions.visible.querySelector("span").textContent = visible ? strings.hideDrawings : strings.showDrawings;
    }

    // ---- sending

    // Input goes at once when the line is free; while a request is out,
    // whatever gathers meanwhile goes in the next one, so a fast hand makes
    // a request per round trip, not per sample.
    let sendTimer = 0;
    async function sendNow() {
        clearTimeout(sendTimer);
        sendTimer = 0;
        if (session.sending) return;
        page.input?.flush?.();
        const didSend = await session.send();
        if (didSend) render();
        if (session.waiting || page.input?.waiting?.length) sendSoon();
    }
    function sendSoon(delay = 30) {
        if (!sendTimer) sendTimer = setTimeout(sendNow, delay);
    }
    function act(command) {
        if (session.status !== "approved") return;
        session.add(command);
        sendNow();
    }
    if (launch.kind === "owner") {
        installShortcuts(document, {undo: () => act({kind: "undo"}), redo: () => act({kind: "redo"})});
    }

    const tools = installToolbar(page);
    Object.assign(page, installCanvas(page));

    // ---- joining

    const nameField = $("name");
    nameField.value = identity.name;
    // A length limit on the field itself counts UTF-16 units and would cut a
    // letter from its marks; the hub counts characters, and so does this.
    nameField.addEventListener("input", () => {
        const kept = firstCharacters(nameField.value, nameLimit);
        if (kept === nameField.value) return;
        const caret = Math.min(nameField.selectionEnd ?? kept.length, kept.length);
        nameField.value = kept;
        nameField.setSelectionRange(caret, caret);
    });
    $("join-form").addEventListener("submit", async (event) => {
        event.preventDefault();
        const name = nameField.value.trim();
        if (!name) {
            nameField.focus();
            return;
        }
        storage.set("name", name);
        await session.join(name);
        schedulePoll(0);
    });
    async function joinAgain() {
        joinAgainTimer = 0;
        refusedStatus = "";
        await session.join();
        render();
        schedulePoll(0);
    }
    $("join-again").addEventListener("click", () => {
        if (joinAgainTimer !== 0) return;
        const wait = refusalHeardAt + askAgainPauseMs - Date.now();
        if (!refusedStatus || wait <= 0) {
            joinAgain();
            return;
        }
        joinAgainTimer = setTimeout(joinAgain, wait);
        render();
    });

    // Following the hub: the state while drawing, the admission while waiting.
    // Live view is followed more closely, so its picture keeps up.
    let pollTimer = 0;
    function schedulePoll(delay) {
        clearTimeout(pollTimer);
        pollTimer = setTimeout(poll, delay);
    }
    async function poll() {
        // A link switched off stays so until the presenter switches it on
        // again, with a new code: the page keeps asking to learn of that.
        if (session.problem?.final && session.problem.code !== "plainOff") return;
        if (session.status === "nameRequired" && !session.joined) return;
        if (["denied", "disconnected"].includes(session.status)) return;
        // While a hand draws, the answers to its events carry the drawing.
        const asked = Date.now();
        const waiting = session.status === "pending";
        if (!session.sending && !page.input) await session.follow();
        const quick = session.status === "approved" && !session.problem;
        // A waiting page's question was held by the computer until now: it
        // asks again at once, so the presenter's answer reaches it as it is
        // given. A computer that answered at once is asked every 2 s.
        const held = waiting && session.status === "pending" && !session.problem && Date.now() - asked >= 1000;
        schedulePoll(held ? 0 : !quick ? 2000 : session.document?.previewEnabled ? 250 : 500);
    }
    window.addEventListener("online", () => schedulePoll(0));
    window.addEventListener("offline", render);

    // The owner needs no name: the hub calls the presenter's own window "You".
    if (launch.kind === "owner" || identity.name) {
        await session.join(identity.name || "You");
        schedulePoll(0);
    } else {
        render();
        nameField.focus();
    }
}

if (typeof document !== "undefined" && document.getElementById("canvas")) {
    start();
}
