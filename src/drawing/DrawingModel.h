#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Hook.h"
#include "base/Json.h"
#include "drawing/DrawingRecords.h"
#include "drawing/Tool.h"

namespace vel {

// The one drawing state of the whole system. Every device and the presenter's
// own windows edit it through apply(); the overlay draws it and every device
// receives it after every request. Invalid commands are dropped without a
// trace (no change, no notification), so a misbehaving device can only ever
// see the unchanged state. Main thread only (writing a large state document
// from scratch borrows worker threads, and returns only when they are done).
class DrawingModel {
public:
    struct Position {
        double x = 0;
        double y = 0;
    };

    // Tools that "begin" accepts; text enters only through "textUpsert".
    static constexpr const auto& tools = tool::strokeKinds;
    static constexpr const auto& fadeGroups = tool::fadeGroups;
    static constexpr std::array<std::string_view, 2> boards = {"white", "dark"};
    static constexpr std::array<std::string_view, 3> fontNames = {"Helvetica", "Georgia", "Menlo"};
    static constexpr std::size_t laserPoints = 48;
    static constexpr double longestTimer = 5940;

    // Bounds that keep one device from growing the shared state without end.
    static constexpr std::size_t pointsExamined = 2000;
    static constexpr std::size_t draftPointStop = 20000;
    static constexpr std::size_t maxStrokes = 300;
    static constexpr std::size_t maxHistory = 600;
    static constexpr std::size_t maxErased = 300;
    static constexpr std::size_t maxIdLength = 80;
    static constexpr std::size_t maxTextLength = 2000;
    // A text's characters may carry marks, but not without end: laying the
    // text out on the overlay takes the main loop, at every move. These keep
    // the largest text allowed within a frame's time, and let through what
    // a keyboard types (the controller page's field holds 2000 UTF-16 code
    // units, at most 6000 bytes).
    static constexpr std::size_t maxTextBytes = 8000;
    static constexpr std::size_t maxMarksPerCharacter = 30;
    // Every device receives the whole drawing after every request, and the
    // encrypted Wi-Fi channel carries at most 5,500,000 bytes in one reply.
    // Strokes (committed and in progress) may take this many bytes of the
    // state document, which leaves room for the rest of it; input beyond
    // that is refused, so a large drawing never makes a reply unsendable.
    static constexpr std::size_t strokeTextLimit = 5'000'000;

    // Time stamps (expiry, countdowns, serverTime) come from clock.now(); the
    // clock must outlive the model. The strokes may take `strokeTextBudget`
    // bytes of the state document: strokeTextLimit, but less where a test
    // fills a drawing to its limit.
    explicit DrawingModel(const Clock& clock, std::size_t strokeTextBudget = strokeTextLimit);

    DrawingModel(const DrawingModel&) = delete;
    DrawingModel& operator=(const DrawingModel&) = delete;

    // Validates and applies one command from `client`. The command's id is not
    // looked at: repeated ids are filtered before this.
    void apply(const InkCommand& command, const std::string& client);

    // Observers. onChange hears every change once, after the revision went up;
    // onFull hears when input was refused, wholly or in part, because the
    // drawing has reached the stroke text budget (not during a restore, which
    // reports what it left out).
    Hook<DrawingModel> onChange;
    Hook<DrawingModel> onFull;

    // One notification (revision + 1, then onChange) for a change that lives
    // beside the model in the state document, such as the overlay's
    // visibility or the library's lists.
    void changed();

    // Everything done while one of these lives reaches observers as one
    // notification when the outermost one ends, and none when nothing
    // notified: an owner's step that takes several intents stays one change.
    class OneChange {
    public:
        explicit OneChange(DrawingModel& model);
        ~OneChange();
        OneChange(const OneChange&) = delete;
        OneChange& operator=(const OneChange&) = delete;

    private:
        DrawingModel& model_;
    };

    // The owner's intents. Each notifies exactly once, whatever it touches.
    // Drops every client's stroke in progress.
    void cancelAll();
    // Back to the whole screen, unmagnified.
    void resetZoom();
    void hideSpotlight();
    // Both at once, as Escape and a reset of every connection do.
    void resetZoomAndSpotlight();
    // Moves the spotlight's middle to a point of the drawing area.
    void moveSpotlight(double x, double y);
    // Grows (factor > 1) or shrinks the spotlight within the bounds the
    // spotlight command accepts.
    void resizeSpotlight(double factor);
    // Takes the placed library image away.
    void dropImage();
    void endTimer();
    // Removes strokes whose expiry has come; notifies while something expired
    // or is in its last 0.6 s (the overlay fades such strokes out).
    void expire(double now);
    void expire() { expire(clock_.now()); }

    // The points a command may add: only the first 2,000 are examined, the
    // non-finite ones dropped, the rest clamped into the drawing area and to
    // pressure 0.1...1.
    static std::vector<InkPoint> valid(const std::vector<InkPoint>& points);

    // Fade settings: which groups of tools fade, after how long by default,
    // and after how long for the groups that have their own delay.
    struct FadePreferences {
        std::set<std::string> fadeTools;
        double timeoutSeconds = 5;
        std::map<std::string, double> fadeSeconds;

        // Every group fades (or none), after the delays as they are.
        void setAllFade(bool on);
        bool operator==(const FadePreferences&) const = default;
    };
    static std::string fadeGroup(std::string_view strokeKind);
    bool fades(std::string_view tool) const;
    double fadeAfter(std::string_view tool) const;
    // The stroke with a fresh expiry under the current fade settings (or none).
    InkStroke renewed(InkStroke stroke) const;
    bool timeoutEnabled() const { return !fade_.fadeTools.empty(); }
    const FadePreferences& fadePreferences() const { return fade_; }
    const std::set<std::string>& fadeTools() const { return fade_.fadeTools; }
    double timeoutSeconds() const { return fade_.timeoutSeconds; }
    const std::map<std::string, double>& fadeSeconds() const { return fade_.fadeSeconds; }
    // Leaves existing expiry times alone. For the stored preferences at start
    // before anyone watches: notifies no one, so a fresh drawing is still at
    // revision 0.
    void restoreFadePreferences(FadePreferences preferences);

    const std::map<std::string, InkStroke>& drafts() const { return drafts_; }
    // Every stroke in progress, ordered by client id (byte order).
    std::vector<InkStroke> allDrafts() const;

    // The model's keys of the state document (13 keys). A record that cannot
    // be written as JSON (a non-finite number inside) turns its key into null.
    Json object() const;

    // The same 13 members as compact JSON text, in pieces: `head`, then the
    // committed strokes with commas between, then `tail`. Written between "{"
    // and "}" they form the model's object; an owner that adds keys writes
    // "{", the pieces, then ",\"key\":value" pairs and "}". The committed
    // strokes are joined once for each form of the drawing and that one text
    // is shared by every document taken until a committed stroke changes, so
    // taking the pieces costs only the small keys and the strokes in
    // progress, however many replies are written, and they stay valid
    // whatever the model does afterwards.
    // One committed stroke as `MembersText::strokes` joins it: the stamp it
    // had and its text.
    struct CommittedText {
        std::uint64_t stamp = 0;
        std::shared_ptr<const std::string> text;
    };
    struct MembersText {
        std::string head;
        // Never null; empty without committed strokes.
        std::shared_ptr<const std::string> strokes = std::make_shared<const std::string>();
        // Names the text of `strokes` for this run of the program: the same
        // number for the same joined text, another once it is joined again,
        // so a reader can tell it apart without reading megabytes. 0 without
        // committed strokes.
        std::uint64_t strokesSerial = 0;
        // The strokes `strokes` joins, one by one; null when the strokes
        // member is null (a stroke that cannot be written as JSON).
        std::shared_ptr<const std::vector<CommittedText>> committed;
        std::string tail;

        // Leaves the committed strokes out of the strokes member, which then
        // holds the strokes in progress only.
        void withoutCommitted();

        std::size_t size() const;
        void appendTo(std::string& out) const;
        // Hands every piece in order to sink(std::string_view), e.g. to
        // encrypt or send them without joining them first.
        template <typename Sink>
        void forEachPiece(Sink&& sink) const {
            sink(std::string_view(head));
            if (!strokes->empty()) sink(std::string_view(*strokes));
            sink(std::string_view(tail));
        }
    };
    MembersText objectMembers() const;

    // The drawing as a project file: committed strokes without expiry, the
    // placed image, the spotlight and the board.
    SavedProject project() const;
    // Replaces the drawing by a project, replaying it through the same checks
    // as live commands. When the project's strokes do not all fit under the
    // size limit, the newest that fit are kept; returns how many were left
    // out for that reason.
    std::size_t restore(const SavedProject& project);
    // Places a library image in the middle at its fitted size.
    void showImage(const std::string& id);

    // Read access to the state that only commands change.
    const std::vector<InkStroke>& strokes() const { return strokes_; }
    std::int64_t revision() const { return revision_; }
    // A number that names this committed stroke in its present form: it
    // stays while the stroke is unchanged (whatever happens to the others)
    // and is never given again, so a view can keep what it derived from a
    // stroke (its pixels, its smoothed points) until the stamp goes.
    std::uint64_t strokeStamp(std::size_t index) const;

    const std::string& board() const { return board_; }
    const std::optional<CountdownTimer>& timer() const { return timer_; }
    const Spotlight& spotlight() const { return spotlight_; }
    const PresentationZoom& zoom() const { return zoom_; }
    const std::optional<ImagePlacement>& image() const { return image_; }

private:
    // A step that "redo" can apply again.
    struct Step {
        enum class Kind { added, erased };
        Kind kind = Kind::added;
        InkStroke stroke;
        // Where an erased stroke stood when it was erased.
        std::size_t index = 0;
    };
    struct ErasedStroke {
        InkStroke stroke;
        std::size_t index = 0;
    };
    // What the last "clear" took away, so that one undo can bring it back.
    struct ClearedState {
        std::vector<InkStroke> strokes;
        std::optional<ImagePlacement> image;
        Spotlight spotlight;
    };

    // The steps of restore: one saved stroke as the commands that drew it,
    // and the saved picture's and spotlight's places.
    void replayStroke(const InkStroke& stroke);
    void replayPlacement(const SavedProject& project);
    void record(bool added);
    void committed();
    void notify();

    void applyBegin(const InkCommand& command, const std::string& client);
    void applyPoints(const InkCommand& command, const std::string& client);
    void applyEnd(const InkCommand& command, const std::string& client);
    void applyCancel(const std::string& client);
    void applyErase(const InkCommand& command);
    void applyUndo();
    void applyRedo();
    void applyClear();
    void applyTimeout(const InkCommand& command);
    void applyTextUpsert(const InkCommand& command);
    void applyTextPosition(const InkCommand& command);
    void applyScreenZoom(const InkCommand& command);
    void applySpotlight(const InkCommand& command);
    void applyImagePosition(const InkCommand& command);
    void applyImageZoom(const InkCommand& command);
    void applyImageTransform(const InkCommand& command);
    void applyHideImage();
    void applyBoard(const InkCommand& command);
    void applyTimer(const InkCommand& command);
    void applyTimerMove(const InkCommand& command);

    // Every change of strokes_ goes through these so that the written form of
    // each committed stroke can be kept until that stroke changes.
    void insertStroke(std::size_t index, InkStroke stroke);
    void eraseStroke(std::size_t index);
    void replaceStroke(std::size_t index, InkStroke stroke);
    void touchStroke(std::size_t index);
    void setStrokes(std::vector<InkStroke> strokes);
    void syncStrokeCache() const;
    void writePendingStrokes() const;

    // Size accounting for strokeTextBudget. A draft's written size is kept
    // with the id and point count it was measured at, so that it is
    // measured again only when the draft changed behind the model's back.
    struct DraftSize {
        std::string id;
        std::size_t points = 0;
        std::size_t bytes = 0;
    };
    static std::size_t draftTextSize(const InkStroke& stroke);
    std::size_t draftSize(const std::string& client, const InkStroke& stroke) const;
    std::size_t committedTextSize() const;
    // Every stroke but the draft of `client` (all of them for nullptr).
    std::size_t sizeWithout(const std::string* client) const;
    // Whether `wanted` more bytes fit beside `others`. While restoring, the
    // oldest committed strokes make way (and `others` shrinks); otherwise
    // nothing changes.
    bool makeRoom(std::size_t& others, std::size_t wanted);
    void full();

    const Clock& clock_;
    std::map<std::string, InkStroke> drafts_;
    std::string board_;
    std::optional<CountdownTimer> timer_;
    std::optional<Position> timerPosition_;
    Spotlight spotlight_;
    PresentationZoom zoom_;
    std::optional<ImagePlacement> image_;
    FadePreferences fade_;
    const std::size_t strokeTextBudget_;
    // Open OneChange scopes, and whether a notification waits for the last.
    int holds_ = 0;
    bool held_ = false;
    std::vector<InkStroke> strokes_;
    std::deque<bool> history_;
    std::deque<ErasedStroke> erasedStack_;
    std::vector<Step> redoSteps_;
    std::optional<ClearedState> clearUndo_;
    std::int64_t revision_ = 0;

    // Written JSON of each committed stroke, parallel to strokes_; no text
    // means "not written yet".
    struct CachedStroke {
        std::shared_ptr<const std::string> text;
        bool encodable = true;
        std::uint64_t stamp = 0;
    };
    CachedStroke freshCache() const { return CachedStroke{nullptr, true, ++lastStamp_}; }
    mutable std::vector<CachedStroke> strokeCache_;
    mutable bool strokeCacheStale_ = false;
    // The committed strokes' texts joined with commas, and the stamps of the
    // strokes it was joined from: kept while those stamps stand.
    mutable std::shared_ptr<const std::string> joinedStrokes_;
    mutable std::shared_ptr<const std::vector<CommittedText>> joinedList_;
    mutable std::uint64_t joinedSerial_ = 0;
    // A record's JSON text as it was last written, and the record it was
    // written from: every document of every device carries the spotlight and
    // the zoom, which change far less often than devices ask.
    template <typename Record>
    struct WrittenRecord {
        std::optional<Record> record;
        std::string text;
    };
    mutable WrittenRecord<Spotlight> spotlightText_;
    mutable WrittenRecord<PresentationZoom> zoomText_;
    std::shared_ptr<const std::string> joinedStrokes() const;
    mutable std::uint64_t lastStamp_ = 0;

    mutable std::map<std::string, DraftSize> draftSizes_;
    // Each stroke in progress as last written, with the stroke it was written
    // from. Every device's batch is answered with the whole document while it
    // changes one stroke in progress, so the others are written once rather
    // than for every reply.
    struct WrittenDraft {
        InkStroke stroke;
        std::string text;
        bool encodable = false;
    };
    mutable std::map<std::string, WrittenDraft> writtenDrafts_;
    const WrittenDraft& writtenDraft(const std::string& client, const InkStroke& stroke) const;
    bool restoring_ = false;
    std::size_t leftOut_ = 0;
};

}  // namespace vel
