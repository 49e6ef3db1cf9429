/*
 * Checks what a TQoEventQueue holds after a transaction of posts has been committed or rolled
 * back. Each case fills the queue in a first transaction, posts in a second and compares the event
 * types in order, since a unique post changes the order as well as the content.
 */
#include "QoEventQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Types(const TQoEventQueue& queue) {
    std::vector<uint8_t> types;
    for (size_t i = 0; i < queue.Count(); ++i) types.push_back(queue.At(i)->EventType);
    return types;
}

// Each case: events committed first, then one transaction of posts (0 before a type: unique)
// that commits or aborts.
struct TCase {
    const char* Name;
    std::vector<uint8_t> Committed;
    std::vector<std::pair<bool, uint8_t>> Posts;  // unique, type
    bool Commit;
    std::vector<uint8_t> After;
};

TEST(QoEventQueueTest, AbortsDropTheTransactionsEventsAndNeverCommittedOnes) {
    // With 16, 14, 16, 15 committed, a unique 16 followed by a plain 3 gives 14, 15, 16, 3: both
    // old 16s go and the new one joins at the end. Rolled back, the old 16s must be in their
    // former places again.
    const TCase cases[] = {
        {"unique twice, aborted", {14, 15}, {{true, 16}, {true, 16}}, false, {14, 15}},
        {"unique twice, committed", {14, 15}, {{true, 16}, {true, 16}}, true, {14, 15, 16}},
        {"unique over a committed one, aborted", {16, 14, 16, 15}, {{false, 3}, {true, 16}}, false, {16, 14, 16, 15}},
        {"unique over a committed one, committed", {16, 14, 16, 15}, {{true, 16}, {false, 3}}, true, {14, 15, 16, 3}},
        {"unique, then another unique, aborted",
         {16, 17, 14},
         {{true, 16}, {true, 17}, {true, 16}},
         false,
         {16, 17, 14}},
        {"plain posts, aborted", {14}, {{false, 3}, {false, 9}}, false, {14}},
    };
    for (const TCase& c : cases) {
        TQoEventQueue queue(Rtl::TGUID{}, true);
        queue.BeginTransaction();
        for (uint8_t type : c.Committed) queue.PostEvent(type);
        queue.CommitTransaction();
        queue.BeginTransaction();
        for (auto [unique, type] : c.Posts) {
            if (unique) queue.PostUniqueEvent(type);
            else queue.PostEvent(type);
        }
        if (c.Commit) queue.CommitTransaction();
        else queue.RollbackTransaction();
        EXPECT_EQ(Types(queue), c.After) << c.Name;
        // A later abort takes nothing that is there now.
        queue.BeginTransaction();
        // An empty transaction would reveal undo records left over from the one before.
        queue.RollbackTransaction();
        EXPECT_EQ(Types(queue), c.After) << c.Name;
    }
}

}  // namespace
