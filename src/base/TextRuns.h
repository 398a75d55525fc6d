#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// A text written in runs: text of its own, then runs held from elsewhere
// (a drawing of megabytes written once and sent in every reply), each
// followed by text of its own again. Read it piece by piece; joining it
// copies the shared runs.
struct TextRuns {
    struct Run {
        std::shared_ptr<const std::string> shared;
        std::string after;
    };
    std::string first;
    std::vector<Run> runs;

    TextRuns() = default;
    // A text all of its own.
    TextRuns(std::string text) : first(std::move(text)) {}  // NOLINT: a plain text is a text in one run
    TextRuns(const char* text) : first(text) {}             // NOLINT: as is a literal

    // Hands every non-empty piece in order to sink(std::string_view).
    template <typename Sink>
    void forEachPiece(Sink&& sink) const {
        if (!first.empty()) sink(std::string_view(first));
        for (const Run& run : runs) {
            if (run.shared && !run.shared->empty()) sink(std::string_view(*run.shared));
            if (!run.after.empty()) sink(std::string_view(run.after));
        }
    }
    std::size_t size() const {
        std::size_t total = 0;
        forEachPiece([&total](std::string_view piece) { total += piece.size(); });
        return total;
    }
    std::string joined() const {
        std::string out;
        out.reserve(size());
        forEachPiece([&out](std::string_view piece) { out.append(piece); });
        return out;
    }
    // Appends text of its own at the end.
    void append(std::string_view text) { (runs.empty() ? first : runs.back().after).append(text); }
    // Appends another text's runs at the end.
    void appendRuns(TextRuns&& other) {
        append(std::string_view(other.first));
        for (Run& run : other.runs) runs.push_back(std::move(run));
    }
};

}  // namespace vel
