#include "app/StatusTexts.h"

namespace vel {

std::string_view statusText(const LiveViewStatus& status) {
    using Phase = LiveViewStatus::Phase;
    switch (status.phase) {
        case Phase::off:
            break;
        case Phase::starting:
            return "Starting Live view…";
        case Phase::choosing:
            return "Waiting for a screen to be chosen on the computer…";
        case Phase::running:
            return status.detailed ? "Live view is on (detailed)" : "Live view is on";
        case Phase::didNotStart:
            return "Live view didn't start";
        case Phase::stopped:
            return "Live view stopped";
        case Phase::needsPermission:
            return "Allow Screen Recording on your computer to use Live view";
    }
    return "Live view is off";
}

std::string issueText(const LiveViewStatus& status) {
    using Phase = LiveViewStatus::Phase;
    switch (status.phase) {
        case Phase::needsPermission:
            // Someone at a device cannot answer the dialog, so is told where.
            if (status.askedHere)
                return std::string(userText(ScreenPreviewError::permissionDenied)) + " " +
                       std::string(screenRecordingHint);
            return "Allow Screen Recording on your computer to use Live view. On the computer, open Vellora and "
                   "click Open Screen Recording Settings.";
        case Phase::didNotStart:
        case Phase::stopped:
            return std::string(userText(status.error.value_or(ScreenPreviewError::stopped)));
        case Phase::off:
        case Phase::starting:
        case Phase::choosing:
        case Phase::running:
            return {};
    }
    return {};
}

std::string connectionSummary(const std::vector<ControllerParticipant>& connected) {
    if (connected.empty()) return "No devices connected";
    std::string text;
    for (const ControllerParticipant& person : connected) {
        if (!text.empty()) text += '\n';
        text += person.name + " · " + person.connectionDescription() + " active";
    }
    return text;
}

std::string noticeText(const Notice& notice) {
    using Kind = Notice::Kind;
    switch (notice.kind) {
        case Kind::libraryCaption:
            return "Images and saved projects are kept on this computer.";
        case Kind::secretsNotSaved:
            return "Vellora can't save its connection secrets. New devices may be refused, and devices may need the "
                   "code again after Vellora restarts. Make sure the disk has free space and the keyring is unlocked, "
                   "then quit and reopen Vellora.";
        case Kind::hostKeyReplaced:
            return "Vellora made a new Wi-Fi connection key because the saved one was damaged. Codes shown before no "
                   "longer work: show the new code in Vellora → Connections.";
        case Kind::drawingFull:
            return "This drawing is as large as devices can receive, so new lines aren't added. Erase or clear some "
                   "strokes to keep drawing.";
        case Kind::accessReset:
            return "All connections were reset. Devices need the new connection link or QR code, and you'll be asked "
                   "to allow each one.";
        case Kind::actionKeyUnreadable:
            return "Action links don't work right now because Vellora can't read their key. Make sure the keyring "
                   "is unlocked, then quit and reopen Vellora.";
        case Kind::seeThroughApproximated:
            return "This desktop has no compositor and its screen can't be read without Vellora's windows, so the "
                   "spotlight's dim, the highlighter and laser trails hide what lies under them.";
        case Kind::settingNotSaved:
            return std::string(userText(notice.settingsError.value_or(SettingsError::unwritable)));
        case Kind::settingsFileProblem:
        case Kind::screenNotRead:
            return notice.reason;
        case Kind::libraryFailed:
            return std::string(userText(notice.libraryError.value_or(LibraryError::unavailable)));
        case Kind::fileUnreadable:
            return notice.fileError.message();
        case Kind::imageShown:
            return "Image shown. Drag it on the canvas to move it, pinch to resize.";
        case Kind::nothingToSave:
            return "Draw, import an image or turn on Live view before saving an image.";
        case Kind::savedToLibrary:
            return "Saved " + notice.subject + " to your Library.";
        case Kind::savedWithoutSpotlight:
            return "Saved " + notice.subject + " to your Library. The spotlight isn't included.";
        case Kind::deletedFromLibrary:
            return "Deleted " + notice.subject + " from your Library.";
        case Kind::projectSaved:
            return "Project saved with its drawings, image placement and spotlight settings.";
        case Kind::projectRestored:
            return "Project restored.";
        case Kind::projectTrimmed:
            return "Project restored without its oldest strokes: all of them are more than devices can receive.";
        case Kind::nothingToExport:
            return "Draw, show an image or turn on Live view, then export.";
        case Kind::renderFailed:
            return "Vellora couldn't make the PNG. Try again.";
        case Kind::exportFailed:
            return "Vellora couldn't save the PNG there. Choose another folder.";
        case Kind::exported:
            return "Exported " + notice.subject + ".";
        case Kind::screenshotCopied:
            return "Screenshot copied. Paste it anywhere with Ctrl+V.";
        case Kind::drawingsOnlyCopied:
            return "Copied your drawings without the screen. To include the screen, log in with an X11 session: "
                   "Vellora can't capture the screen under Wayland.";
        case Kind::screenshotFailed:
            return "Vellora couldn't copy the screenshot. Try again.";
        case Kind::shortcutImageFailed:
            return "Vellora couldn't open that image. Try a PNG, JPEG or HEIC.";
        case Kind::shortcutImageMissing:
            return "Choose an image for Ctrl+Alt+Super+I in Vellora → Settings → General.";
        case Kind::zoomNeedsPicture:
            return "Turn on Live view and wait for your screen to appear before zooming.";
        case Kind::copyFailed:
        case Kind::noSettingsApp:
        case Kind::noFileManager:
            return {};
    }
    return {};
}

}  // namespace vel
