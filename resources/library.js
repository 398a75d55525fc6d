// The picture tool: a picture from the device, the library of the presenter's
// pictures, and saving the drawing or the project there.

import {hint, makeButton, slider} from "./dom.js";
import {strings} from "./strings.js";

// A picture from the device, made small enough for the hub (it takes at
// most 4,000,000 base64 characters) and for a phone's upload: photos are
// scaled to 2048 pixels on their longer side and sent as JPEG.
export async function pictureData(file) {
    if (file.size > 20_000_000) throw new Error(strings.imageTooLarge);
    const url = URL.createObjectURL(file);
    try {
        const picture = new Image();
        picture.src = url;
        await picture.decode();
        const scale = Math.min(1, 2048 / Math.max(picture.naturalWidth, picture.naturalHeight));
        const canvas = document.createElement("canvas");
        canvas.width = Math.max(1, Math.round(picture.naturalWidth * scale));
        canvas.height = Math.max(1, Math.round(picture.naturalHeight * scale));
        canvas.getContext("2d").drawImage(picture, 0, 0, canvas.width, canvas.height);
        const keepsAlpha = file.type === "image/png" && scale === 1 && file.size < 2_500_000;
        const data = canvas.toDataURL(keepsAlpha ? "image/png" : "image/jpeg", 0.86);
        return data.slice(data.indexOf(",") + 1);
    } catch (error) {
        throw new Error(strings.imageUnreadable);
    } finally {
        URL.revokeObjectURL(url);
    }
}

// The picture tool's options, for the state document `doc`.
export function imageOptions(page, options, doc) {
    const {session, act, say, sendSoon, formatDate} = page;
        const file = document.createElement("input");
        Object.assign(file, {type: "file", accept: "image/*", hidden: true});
        file.addEventListener("change", async () => {
            const chosen = file.files?.[0];
            if (!chosen) return;
            say(strings.sending);
            try {
                const imageData = await pictureData(chosen);
                act({kind: "importImage", imageData, name: chosen.name.replace(/\.[^.]*$/, "") || undefined});
            } catch (error) {
                say(error.message);
            }
        });
        options.append(file, makeButton("add", strings.importImage, {onClick: () => file.click()}));
        const library = Array.isArray(doc.library) ? doc.library : [];
        if (library.length > 0) {
            const wrap = document.createElement("label");
            wrap.className = "slider";
            const span = document.createElement("span");
            span.textContent = strings.library;
            const list = document.createElement("select");
            for (const entry of library) {
                const option = document.createElement("option");
                option.value = entry.id;
                option.textContent = entry.name;
                option.selected = entry.id === doc.image?.id;
                list.append(option);
            }
            wrap.append(span, list);
            options.append(wrap, makeButton(null, strings.showImage, {
                               onClick: () => list.value && act({kind: "showImage", imageID: list.value}),
                           }));
        } else {
            options.append(hint(strings.noLibrary));
        }
        if (doc.image) {
            options.append(slider(strings.size, 0.1, 4, 0.05, Number(doc.image.zoom) || 1, (v) => {
                session.replace("image-transform", {kind: "imageTransform", value: v});
                sendSoon();
            }));
            options.append(slider(strings.rotation, -180, 180, 1, Number(doc.image.rotation) || 0, (v) => {
                session.replace("image-rotation", {kind: "imageTransform", rotation: v});
                sendSoon();
            }));
            options.append(makeButton(null, strings.hideImage, {onClick: () => act({kind: "hideImage"})}));
            options.append(hint(strings.imageHint));
        }
        // Named here, so the date reads as the rest of the page does.
        const dated = (prefix) => `${prefix} ${formatDate(new Date())}`;
        options.append(makeButton(
            null, strings.saveImage, {onClick: () => act({kind: "saveImage", name: dated(strings.savedDrawing)})}));
        options.append(makeButton(
            null, strings.saveProject, {onClick: () => act({kind: "saveProject", name: dated(strings.savedProject)})}));
    }
