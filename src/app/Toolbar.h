#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Settings.h"
#include "drawing/Tool.h"

namespace vel {

struct UseCase {
    std::string_view id;
    std::string_view title;
    std::string_view detail;
    // As the use case lists them; the toolbar it makes is in canonical order.
    std::span<const std::string_view> tools;
    // Name of the symbol image the windows show beside it.
    std::string_view symbol;
};

// The fixed tables behind the tool choice. The tools are the tool table's, in
// its canonical order.
namespace toolbar {

inline constexpr std::string_view itemsKey = "toolbarItems";
inline constexpr std::string_view chosenKey = "toolbarChosen";
// Stands for all tools; not a row of the use-case table.
inline constexpr std::string_view everyUseCase = "every";

std::span<const Tool> toolItems();
std::span<const UseCase> useCases();
// nullopt for an id that is not a use case.
std::optional<std::string_view> useCaseSymbol(std::string_view useCaseID);
// The optional controls this computer offers, sent to devices as "features".
std::span<const std::string_view> features();
// What the main window lists for a device that cannot connect.
std::span<const std::string_view> troubleshootingSteps();

// What the controller page needs of the tool table, sent with every state
// document so that the page keeps no list of its own: per id its title, the
// stroke kinds it begins, the feature it waits for, whether it needs a secure
// channel and whether its button acts at once. Defaults are left out.
const Json& pageTable();

bool isToolID(std::string_view id);
// All tool ids in canonical order.
std::vector<std::string> allTools();

}  // namespace toolbar

// Whether an operation replaced the toolbar. Every replacement must reach the
// devices, so the owner bumps the drawing model's revision when it is `set`,
// even when the list came out the same.
enum class ToolbarUpdate { none, set };

struct ToolbarOutcome {
    ToolbarUpdate update = ToolbarUpdate::none;
    // The change is in effect but could not be saved.
    std::optional<SettingsError> saveError;
};

// The tools devices offer, in display order, and whether the presenter has
// made the first tool choice. Each operation takes the settings store to save
// into, or nullptr when the owner runs without saving preferences.
struct Toolbar {
    // Never empty after any operation below.
    std::vector<std::string> tools = toolbar::allTools();
    bool chosen = true;

    // The start-up state of an owner that saves its preferences. Stored tool
    // ids that are not tools are dropped and the rest kept in stored order,
    // repeats included; when none is left (or the value is not a list of
    // strings) all tools stay. The choice counts as made only when true is
    // stored, so a first launch asks for it.
    static Toolbar stored(const Settings& store);

    // Keeps the known ids in order, each once; an empty result becomes
    // ["pen"].
    ToolbarOutcome set(const std::vector<std::string>& ids, Settings* store);
    // Removes every occurrence when present, appends at the end when not.
    ToolbarOutcome toggle(std::string_view id, Settings* store);
    // Moves the first occurrence by `offset` places, clamped to the ends. An
    // id not in the toolbar changes nothing.
    ToolbarOutcome move(std::string_view id, int offset, Settings* store);
    // The tools of the named use cases, in canonical order; all tools for an
    // empty set or one naming no use case. Marks the choice made.
    ToolbarOutcome chooseUseCases(const std::set<std::string, std::less<>>& useCaseIDs, Settings* store);
    // Marks the choice made without touching the tools.
    ToolbarOutcome finishChoice(Settings* store);

    // "every" when the toolbar is all tools in canonical order, else the id of
    // the use case whose tools it is exactly, in canonical order, else none.
    std::optional<std::string_view> currentUseCase() const;

    bool operator==(const Toolbar&) const = default;
};

}  // namespace vel
