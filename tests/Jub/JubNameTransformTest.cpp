/*
 * Runs full names through a fresh transform and checks that they are either split into first,
 * middle and last name or kept whole in the other-name field. The split is all or nothing: one
 * company word, abbreviation or connector keeps the whole text together. The word predicates
 * behind that decision are then checked on their own, including their near misses.
 */
#include "JubNameTransform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected result for one input. Either the split parts or Other hold text, never both; empty
// input leaves all four empty.
struct SplitCase {
    const char* Name;
    const char* First;
    const char* Middle;
    const char* Last;
    const char* Other;
};

TEST(JubNameTransform, Splits) {
    // An initial only splits when it is not also a listed word: B becomes a middle name, while A
    // is both a company word and a connector, so "John A Smith" stays whole.
    const std::vector<SplitCase> cases = {
        {"John Smith", "John", "", "Smith", ""},
        {"Smith, John", "John", "", "Smith", ""},
        {"Smith, John Quincy Adams", "John", "Quincy Adams", "Smith", ""},
        {"Smith,   John    Quincy  Adams", "John", "Quincy Adams", "Smith", ""},
        {"Smith, John Q", "John", "Q", "Smith", ""},
        {"John B Smith", "John", "B", "Smith", ""},
        {"Cher", "Cher", "", "", ""},
        {" \t John   Smith \r\n", "John", "", "Smith", ""},
        {"\xC3\x89lodie Fran\xC3\xA7ois", "\xC3\x89lodie", "", "Fran\xC3\xA7ois", ""},
        // Company words, abbreviations and connectors keep the name whole.
        {"Acme Inc.", "", "", "", "Acme Inc."},
        {"Acme Industries", "", "", "", "Acme Industries"},
        {"ACME GMBH", "", "", "", "ACME GMBH"},
        {"John A", "", "", "", "John A"},
        {"John A Smith", "", "", "", "John A Smith"},
        {"Bob and Mary", "", "", "", "Bob and Mary"},
        {"Bob & Mary", "", "", "", "Bob & Mary"},
        {"Northside Plumbing Supplies", "", "", "", "Northside Plumbing Supplies"},
        {"Jane Doe PhD", "", "", "", "Jane Doe PhD"},
        {"Mary's Kitchen", "", "", "", "Mary's Kitchen"},
        {"John Q Public Jr", "", "", "", "John Q Public Jr"},
        // Quotes: a matching pair is removed and the name stays whole; others stay in the words.
        {"\"John Smith\"", "", "", "", "John Smith"},
        {"'John Smith'", "", "", "", "John Smith"},
        {"\"John Smith'", "\"John", "", "Smith'", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        TJubNameTransform t;
        // Old text in the parts shows that SetName clears those it does not fill, so one object
        // can be reused.
        t.FirstName = t.MiddleName = t.LastName = "stale";
        t.SetName(c.Name);
        EXPECT_EQ(t.FirstName, c.First) << c.Name;
        EXPECT_EQ(t.MiddleName, c.Middle) << c.Name;
        EXPECT_EQ(t.LastName, c.Last) << c.Name;
        EXPECT_EQ(t.OtherName, c.Other) << c.Name;
    }
}

TEST(JubNameTransform, WordTests) {
    // Case is ignored and one trailing period is accepted, but the rest must match a whole word:
    // "inc." passes, "Inc.." and "Grou" do not.
    for (const char* word :
         {"Inc", "inc.", "in", "I", "Co", "co.", "LLC", "Ltd.", "Group", "Groupe", "banking", "Computers", "MDs", "a"})
        EXPECT_TRUE(TJubNameTransform::IsCompanyWord(word)) << word;
    for (const char* word : {"Smith", "Incx", "Inc..", "Ltdx", "Grou", "x", ""})
        EXPECT_FALSE(TJubNameTransform::IsCompanyWord(word)) << word;
    for (const char* word : {"and", "AND", "An", "a", "&", "+"})
        EXPECT_TRUE(TJubNameTransform::IsNameConnector(word)) << word;
    for (const char* word : {"andy", "B", "&&", ""}) EXPECT_FALSE(TJubNameTransform::IsNameConnector(word)) << word;
    EXPECT_TRUE(TJubNameTransform::IsQuotedName("\"x\""));
    EXPECT_FALSE(TJubNameTransform::IsQuotedName("\"x'"));
    // A single quote character cannot serve as both the opening and the closing one.
    EXPECT_FALSE(TJubNameTransform::IsQuotedName("\""));
}

}  // namespace
