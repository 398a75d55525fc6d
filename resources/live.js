// Live view: the computer's screen behind the canvas, its button and its
// quality.

import {$, makeButton} from "./dom.js";
import {strings} from "./strings.js";

export function installLiveView(page) {
    const {session, act} = page;
    const frame = $("frame");
    const button = makeButton("live", strings.liveView, {
        pressed: false,
        onClick: () => act({kind: "preview", enabled: session.document?.previewEnabled !== true}),
    });
    const quality = document.createElement("select");
    quality.setAttribute("aria-label", strings.quality);
    for (const name of ["smooth", "detail"]) quality.append(new Option(strings.qualities[name], name));
    quality.addEventListener("change", () => act({kind: "previewQuality", name: quality.value}));
    const group = document.createElement("span");
    group.className = "group";
    group.append(button, quality);

    function updateFrame(doc) {
        const on = doc.previewEnabled === true;
        const data = session.frame;
        if (data) {
            const src = `data:image/jpeg;base64,${data}`;
            if (frame.getAttribute("src") !== src) frame.src = src;
            frame.hidden = false;
        } else {
            frame.hidden = true;
            frame.removeAttribute("src");
        }
        $("stage-box").classList.toggle("live", Boolean(data));
        // Why Live view is off or stopped, as the computer says it: a guest
        // who asked otherwise sees nothing happen.
        const issue = typeof doc.previewIssue === "string" ? doc.previewIssue : "";
        const status = typeof doc.previewStatus === "string" ? doc.previewStatus : "";
        let text = on && !data ? strings.waitingFrame : "";
        if (issue !== "") text = status !== "" ? `${status}: ${issue}` : issue;
        $("frame-state").hidden = text === "";
        $("frame-state").textContent = text;
    }

    function update(doc) {
        button.setAttribute("aria-pressed", String(doc.previewEnabled === true));
        quality.hidden = doc.previewEnabled !== true;
        if (doc.previewQuality === "smooth" || doc.previewQuality === "detail") quality.value = doc.previewQuality;
        updateFrame(doc);
    }
    return {group, update};
}
