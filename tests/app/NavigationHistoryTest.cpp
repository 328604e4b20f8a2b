/*
 * Tests NavigationHistory without a view. Sequences of steps written as data go through run(),
 * which calls the history in the order the view would, and describe() turns the outcome into one
 * text to compare. A back or forward step that finds an entry raises a flag, and records are
 * ignored until endHistoryNavigation() lowers it, so the two calls belong together.
 */
#include "app/NavigationHistory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SidebarSelection page(SpecCategory c) { return SidebarSelection::spec(c); }

// Steps as the view runs them: a user selection records; back/forward select the returned
// entry (whose record is ignored) and then clear the flag from the queue.
struct Step {
    // Only select uses the selection; the other kinds leave it empty.
    enum Kind { select, clear, back, forward } kind;
    std::optional<SidebarSelection> selection;
};

void run(NavigationHistory& h, const Step& step) {
    switch (step.kind) {
        case Step::select:
            h.record(step.selection);
            break;
        case Step::clear:
            h.record(std::nullopt);
            break;
        case Step::back:
        case Step::forward: {
            // The target is empty at either end of the history. Nothing is recorded then, and
            // ending a navigation that never began does no harm.
            auto target = step.kind == Step::back ? h.goBack() : h.goForward();
            if (target) h.record(target);  // the selection change it causes
            h.endHistoryNavigation();
            break;
        }
    }
}

// Gives the entries in order and then the index, such as "Summary,CPU,RAM @2". The category is
// read only once settings is ruled out, as that entry is not a page with a category.
std::string describe(const NavigationHistory& h) {
    std::string s;
    for (int i = 0; i < h.entries().size(); ++i) {
        const auto& e = h.entries()[i];
        if (i) s += ',';
        s += e.isSettings() ? "Settings" : rawValue(*e.category()).toStdString();
    }
    return s + " @" + std::to_string(h.index());
}

TEST(NavigationHistory, StartsAtSummaryWithBothDirectionsDisabled) {
    NavigationHistory h;
    EXPECT_EQ(describe(h), "Summary @0");
    EXPECT_FALSE(h.canGoBack());
    EXPECT_FALSE(h.canGoForward());
    // With a single entry both calls return nothing and must leave the flag down, or the next
    // visit would be lost.
    EXPECT_EQ(h.goBack(), std::nullopt);
    EXPECT_EQ(h.goForward(), std::nullopt);
    EXPECT_FALSE(h.isHistoryNavigation());
}

TEST(NavigationHistory, TableOfSequences) {
    const auto cpu = page(SpecCategory::cpu), ram = page(SpecCategory::ram),
               storage = page(SpecCategory::storage), summary = page(SpecCategory::summary),
               settings = SidebarSelection::settings();
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* expected;
    };
    // A visit drops the entries ahead only if it differs from the current page. After CPU, RAM and
    // back, the index is 1; storage then replaces RAM and the index becomes 2. After CPU and back,
    // the index is 0 on Summary; selecting Summary again changes nothing, so CPU stays ahead.
    const Case cases[] = {
        {"two visits", {{Step::select, cpu}, {Step::select, ram}}, "Summary,CPU,RAM @2"},
        {"back keeps the history",
         {{Step::select, cpu}, {Step::select, ram}, {Step::back}},
         "Summary,CPU,RAM @1"},
        {"a visit after back drops forward entries",
         {{Step::select, cpu}, {Step::select, ram}, {Step::back}, {Step::select, storage}},
         "Summary,CPU,Storage @2"},
        {"the current page again adds nothing",
         {{Step::select, cpu}, {Step::select, cpu}},
         "Summary,CPU @1"},
        {"back to Summary then Summary again keeps forward entries",
         {{Step::select, cpu}, {Step::back}, {Step::select, summary}},
         "Summary,CPU @0"},
        {"settings is recorded like a page",
         {{Step::select, settings}, {Step::select, cpu}},
         "Summary,Settings,CPU @2"},
        {"a cleared selection records nothing and back still works",
         {{Step::select, cpu}, {Step::clear}, {Step::back}},
         "Summary,CPU @0"},
        {"forward after back",
         {{Step::select, cpu}, {Step::select, ram}, {Step::back}, {Step::back}, {Step::forward}},
         "Summary,CPU,RAM @1"},
        {"back past the start does nothing", {{Step::back}, {Step::back}}, "Summary @0"},
        {"forward at the end does nothing",
         {{Step::select, cpu}, {Step::forward}},
         "Summary,CPU @1"},
    };
    for (const Case& c : cases) {
        NavigationHistory h;
        for (const Step& s : c.steps) run(h, s);
        EXPECT_EQ(describe(h), c.expected) << c.name;
        EXPECT_FALSE(h.isHistoryNavigation()) << c.name;
    }
}

TEST(NavigationHistory, RecordWhileTheFlagIsUpIsIgnoredUntilItClears) {
    NavigationHistory h;
    h.record(page(SpecCategory::cpu));
    ASSERT_EQ(h.goBack(), page(SpecCategory::summary));
    EXPECT_TRUE(h.isHistoryNavigation());
    h.record(page(SpecCategory::network));  // still part of the back step
    EXPECT_EQ(describe(h), "Summary,CPU @0");
    EXPECT_TRUE(h.canGoForward());
    h.endHistoryNavigation();
    // The same call as under the flag now counts: the index is 0, CPU ahead of it is dropped, and
    // Network takes its place at 1.
    h.record(page(SpecCategory::network));
    EXPECT_EQ(describe(h), "Summary,Network @1");
}

}  // namespace
