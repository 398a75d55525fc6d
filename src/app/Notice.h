#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "app/ports/ImageLibraryPort.h"
#include "base/Settings.h"

namespace vel {

// The desktop settings pages the windows send the presenter to; the window
// layer maps each to this desktop's own page.
enum class SystemPage { network, bluetooth, screenRecording, automation, accessibility };

// Something the presenter, and perhaps the devices, are told: what happened,
// with what it happened to. The hub keeps and publishes it as this value; the
// sentence is made where it is read (the footer, the devices' documents,
// standard error), by noticeText() or the windows' own texts.
struct Notice {
    enum class Kind {
        // The devices' standing caption while nothing else has been said.
        libraryCaption,

        // The program itself.
        secretsNotSaved,
        hostKeyReplaced,
        drawingFull,
        accessReset,
        actionKeyUnreadable,
        seeThroughApproximated,
        // A setting was not kept: `settingsError` says why.
        settingNotSaved,
        // The settings file could not be used at start; `reason` holds the
        // settings' own account of where it went.
        settingsFileProblem,

        // The library. `libraryError` says why a step failed; `subject` is
        // the item's or the file's name where the sentence names one.
        libraryFailed,
        fileUnreadable,  // `fileError`
        imageShown,
        nothingToSave,
        savedToLibrary,
        savedWithoutSpotlight,
        deletedFromLibrary,
        projectSaved,
        projectRestored,
        projectTrimmed,
        nothingToExport,
        renderFailed,
        exportFailed,
        exported,

        // Screenshots, the shortcut image and the zoom.
        screenshotCopied,
        drawingsOnlyCopied,
        screenshotFailed,
        // The screen was not read; `reason` holds the capture's own account.
        screenNotRead,
        shortcutImageFailed,
        shortcutImageMissing,
        zoomNeedsPicture,

        // The windows' own, for the presenter alone; their sentences are the
        // windows'.
        copyFailed,
        noSettingsApp,  // `page`
        noFileManager,  // `subject`: the path it would have shown
    };

    Kind kind = Kind::libraryCaption;
    std::string subject;
    std::optional<LibraryError> libraryError;
    std::optional<SettingsError> settingsError;
    std::error_code fileError;
    std::optional<SystemPage> page;
    std::string reason;

    static Notice of(Kind kind) { return Notice{.kind = kind}; }
    static Notice about(Kind kind, std::string subject) { return Notice{.kind = kind, .subject = std::move(subject)}; }
    static Notice failed(LibraryError error) { return Notice{.kind = Kind::libraryFailed, .libraryError = error}; }
    static Notice failed(SettingsError error) { return Notice{.kind = Kind::settingNotSaved, .settingsError = error}; }

    bool operator==(const Notice&) const = default;
};

}  // namespace vel
