// The slides remote: previous and next slide, and the remote's sentence.

import {makeButton} from "./dom.js";
import {strings} from "./strings.js";

export function installSlides(page) {
    const {session, act} = page;
    // The hub takes a step only for the slideshow it announced and checks
    // the time the tap was made against this device's clock.
    function slide(kind) {
        const session_ = session.document?.slides?.session;
        act({kind, name: typeof session_ === "string" ? session_ : "", value: Date.now() / 1000});
    }
    const previous = makeButton("previous", strings.previousSlide, {onClick: () => slide("slidePrevious")});
    const next = makeButton("next", strings.nextSlide, {onClick: () => slide("slideNext")});
    const status = document.createElement("span");
    status.className = "slides-status";
    const group = document.createElement("span");
    group.className = "group";
    group.append(previous, next, status);

    let offered = false;
    function update(doc) {
        const slides = doc.slides ?? {};
        const live = slides.enabled === true && slides.ready === true;
        // Once the remote has been offered here, its sentence stays while it
        // is on, so a step the computer could not make says why.
        offered = slides.enabled === true && (offered || live);
        previous.hidden = !live;
        next.hidden = !live;
        status.hidden = !offered;
        status.textContent = offered && typeof slides.status === "string" ? slides.status : "";
    }
    return {group, update};
}
