/*
 * Tests a mail header grammar from the bottom up: sequences, repetitions and lists, then single
 * characters, then mailboxes, then whole To, From and Received fields. A production reads from a
 * stream, returns whether it matched, and leaves the matched text in Text; mailboxes also add name
 * and value pairs to a result collection, from which the fields build their address lists. A line
 * end followed by a blank continues a field, and any other line end closes it.
 */
#include "ExpContainer.h"
#include "ExpRfc822.h"
#include "MdoTestFakes.h"

#include <gtest/gtest.h>

using MdoTest::Buffer;

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// FirstPair starts the walk and NextPair continues it, both filling the same two strings, so each
// pair is copied before the next one is read.
TPairs PairsOf(TExpResultCollection& results) {
    TPairs pairs;
    std::string name, value;
    for (bool more = results.FirstPair(name, value); more; more = results.NextPair(name, value))
        pairs.emplace_back(name, value);
    return pairs;
}

// A sequence of literals, as the productions build them.
struct TLiterals : TExpAnd {
    explicit TLiterals(std::initializer_list<const char*> literals) : TExpAnd(nullptr) {
        for (const char* literal : literals) AddChild(Make<TExpConstant>(nullptr, literal));
    }
};

TEST(ExpOperational, SequenceSkipsBlanksFoldsAndComments) {
    TLiterals ab{"a", "b"};
    // Blanks, folds and comments between the parts are passed over and do not reach Text, so all
    // four inputs give "ab".
    for (const char* text : {"a (note) b\r\n", "a\r\n b\r\n", "a(x (nested) y)b\r\n", "a \t (1)(2) b\r\n"}) {
        auto stream = Buffer(text);
        EXPECT_TRUE(ab.Evaluate(*stream)) << text;
        EXPECT_EQ(ab.Text, "ab");
    }
    // A line end that is no fold starts a new field.
    auto stream = Buffer("a\r\nb\r\n");
    EXPECT_FALSE(ab.Evaluate(*stream));
    // A failed sequence puts the stream back to where it began and leaves no partial text, so
    // another production can try the same input.
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(ab.Text, "");
}

TEST(ExpOperational, RepetitionTakesOneTrailingBlank) {
    TExpAtom atom(nullptr);
    auto stream = Buffer("John  Smith\r\n");
    EXPECT_TRUE(atom.Evaluate(*stream));
    EXPECT_EQ(atom.Text, "John ");
    // Both blanks are consumed, 4 + 2 = 6, although just one of them is kept in the text.
    EXPECT_EQ(stream->Position(), 6);
    // Leading blanks are skipped, not taken.
    auto leading = Buffer("   x\r\n");
    EXPECT_TRUE(atom.Evaluate(*leading));
    EXPECT_EQ(atom.Text, "x");
}

TEST(ExpOperational, CommaListPassesOverEmptyItems) {
    struct Case {
        const char* text;
        const char* joined;
    } cases[] = {
        {"a,b,c\r\n", "a, b, c"},
        {"a , b ,  c\r\n", "a , b , c"},
        {"a,,b\r\n", "a, , b"},
    };
    for (const Case& c : cases) {
        // With 3 as the last argument, three items satisfy the list. In "a,,b" the empty item does
        // not count, which leaves two, so the result is false, yet Text still shows the gap.
        TExpLists list(nullptr, -1, 3);
        TExpAtom atom(nullptr);
        list.AddChild(&atom);
        auto stream = Buffer(c.text);
        bool three = list.Evaluate(*stream);
        EXPECT_EQ(three, std::string(c.text) != "a,,b\r\n") << c.text;
        EXPECT_EQ(list.Text, c.joined);
    }
}

TEST(ExpOperational, UnclosedCommentsFailWithoutBlowingUp) {
    TLiterals ab{"a", "b"};
    // Forty comments are opened and none is closed. A matcher that tried two ways at each level
    // would need 2^40 steps, about 10^12.
    std::string deep = "a " + std::string(40, '(') + "x\r\n";
    auto stream = Buffer(deep);
    EXPECT_FALSE(ab.Evaluate(*stream));
    // Nesting beyond the limit is simply no comment.
    std::string tooDeep = "a " + std::string(100, '(') + std::string(100, ')') + " b\r\n";
    auto deepStream = Buffer(tooDeep);
    EXPECT_FALSE(ab.Evaluate(*deepStream));
}

TEST(ExpTerminal, AtomCharacters) {
    TExpAtomTerminal atom;
    auto dot = Buffer(".");
    EXPECT_FALSE(atom.Evaluate(*dot));
    EXPECT_EQ(dot->Position(), 0);
    auto accented = Buffer("\xC3\xA9");
    EXPECT_TRUE(atom.Evaluate(*accented));
    // Characters are single bytes here, so just the first byte of the UTF-8 pair is taken.
    EXPECT_EQ(atom.Text, "\xC3");
    for (const char* rejected : {" ", "\t", "\x7F", "\x01", "(", "<", "@", ",", ";", ":", "\\", "\"", "[", "]"}) {
        auto stream = Buffer(rejected);
        // The code is printed because some of these characters are invisible.
        EXPECT_FALSE(atom.Evaluate(*stream)) << int(rejected[0]);
    }
    // Tokens differ from atoms in both directions shown here: a token accepts the dot that an atom
    // rejects, and it refuses the slash.
    TExpTokenTerminal token;
    auto slash = Buffer("/");
    EXPECT_FALSE(token.Evaluate(*slash));
    auto dotToken = Buffer(".");
    EXPECT_TRUE(token.Evaluate(*dotToken));
}

// Evaluates a mailbox over the text (one field) and returns what it reported.
TPairs Mailbox(const std::string& text, bool* matched = nullptr) {
    // The mailbox keeps a pointer to the collection, so the collection is declared first and
    // outlives it.
    TExpResultCollection results;
    TExpMailbox mailbox(&results);
    // The added line end closes the field; folds inside the text stay part of it.
    auto stream = Buffer(text + "\r\n");
    bool ok = mailbox.Evaluate(*stream);
    if (matched) *matched = ok;
    return PairsOf(results);
}

TEST(ExpRfc822, MailboxResults) {
    // The order of the pairs is part of the expectation. An address in angle brackets is reported
    // twice, as address and as routeaddress, and a route before it, such as "@relay.x,@gw.y:", is
    // dropped. A lone word serves as both name and address. In quoted names, \" loses its
    // backslash while \n keeps it.
    struct Case {
        const char* text;
        TPairs pairs;
    } cases[] = {
        {"ann@x.org", {{"address", "ann@x.org"}}},
        {"Ann Lee <ann@x.org>", {{"name", "Ann Lee"}, {"address", "ann@x.org"}, {"routeaddress", "ann@x.org"}}},
        {"\"Lee, Ann\" <ann@x.org>", {{"name", "Lee, Ann"}, {"address", "ann@x.org"}, {"routeaddress", "ann@x.org"}}},
        {"<ann@x.org>", {{"address", "ann@x.org"}, {"routeaddress", "ann@x.org"}}},
        {"Ann", {{"name", "Ann"}, {"routeaddress", ""}, {"address", "Ann"}}},
        // The blank an atom takes stays before the at sign; none is left at the end.
        {"ann @ x.org", {{"address", "ann @x.org"}}},
        {"ann@x.org (Ann Lee)", {{"address", "ann@x.org"}}},
        {"\"a\\\"b\" <ab@x>", {{"name", "a\"b"}, {"address", "ab@x"}, {"routeaddress", "ab@x"}}},
        {"\"a\\nb\" <ab@x>", {{"name", "a\\nb"}, {"address", "ab@x"}, {"routeaddress", "ab@x"}}},
        {"root@[10.0.0.1]", {{"address", "root@[10.0.0.1]"}}},
        {"@relay.x,@gw.y:ann@x.org", {{"address", "ann@x.org"}, {"routeaddress", "ann@x.org"}}},
        {"first.last@mail.x.org", {{"address", "first.last@mail.x.org"}}},
        {"Ann\r\n Lee\r\n <ann@x.org>", {{"name", "Ann Lee"}, {"address", "ann@x.org"}, {"routeaddress", "ann@x.org"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Mailbox(c.text), c.pairs) << c.text;
}

TEST(ExpRfc822, MailboxFailsOnlyAtTheEndOfItsField) {
    for (const char* text : {"", "   ", " (just a comment) "}) {
        bool matched = true;
        EXPECT_EQ(Mailbox(text, &matched), TPairs{}) << text;
        EXPECT_FALSE(matched) << text;
    }
    // Text in angle brackets that does not parse as an address still matches and is passed on as
    // it stands.
    bool matched = false;
    EXPECT_EQ(Mailbox("<not an address>", &matched).back(),
              (std::pair<std::string, std::string>("address", "not an address")));
    EXPECT_TRUE(matched);
}

struct FieldFixture : ::testing::Test {
    TExpContainer container;

    // The container's parsers are used again for several texts, so each read clears the results of
    // the one before.
    bool Read(TExpOperational& parser, const std::string& text, int64_t* end = nullptr) {
        parser.Clear();
        auto stream = Buffer(text);
        bool recognised = parser.Evaluate(*stream);
        if (end) *end = stream->Position();
        return recognised;
    }
};

TEST_F(FieldFixture, ToFieldTakesEveryItem) {
    TExpToDestination& to = container.To();
    ASSERT_TRUE(Read(to, "To: foo, bar\r\n"));
    EXPECT_EQ(PairsOf(*to.Results), (TPairs{{"name", "foo"}, {"routeaddress", ""}, {"address", "foo, bar"}}));
    TMimeAddressCollection& addresses = to.GetAddresses();
    ASSERT_EQ(addresses.Count, 2);
    EXPECT_EQ(addresses.First()->DisplayName, "foo");
    EXPECT_EQ(addresses.Next()->Address, "foo, bar");
    // Asking again gives the same list.
    EXPECT_EQ(to.GetAddresses().Count, 2);

    // The fold before the tab continues the field, so the third address belongs to it. The count
    // of 3 also shows that the earlier list was replaced, not extended.
    ASSERT_TRUE(Read(to, "To: Ann <ann@x.org>, bob@y.org,\r\n\tCarl <carl@z.org>\r\n"));
    TMimeAddressCollection& three = to.GetAddresses();
    ASSERT_EQ(three.Count, 3);
    EXPECT_EQ(three.First()->Address, "ann@x.org");
    EXPECT_EQ(three.Next()->Address, "bob@y.org");
    EXPECT_EQ(three.Next()->DisplayName, "Carl");

    // An empty field is recognised and has no addresses, whereas a blank before the colon makes
    // the name itself fail.
    ASSERT_TRUE(Read(to, "To:\r\n"));
    EXPECT_EQ(to.GetAddresses().Count, 0);
    EXPECT_FALSE(Read(to, "To : ann@x.org\r\n"));
    EXPECT_FALSE(Read(to, "Thread-Topic: x\r\n"));
}

TEST_F(FieldFixture, FieldNamesMatchOnlyWithTheirColon) {
    TExpFromAuthentic& from = container.From();
    EXPECT_TRUE(Read(from, "FROM: ann@x.org\r\n"));
    EXPECT_EQ(from.GetAddresses().First()->Address, "ann@x.org");
    // This is the separator line of an mbox file, which has no colon after From and so is not a
    // header field.
    EXPECT_FALSE(Read(from, "From ann@x.org Mon Jan 1 00:00:00 2001\r\n"));
    EXPECT_FALSE(Read(container.To(), "Return-Path: <ann@x.org>\r\n"));
}

TEST_F(FieldFixture, ReceivedForAddress) {
    // An id with a bare at sign stops the search for the address after "for", so the result is
    // empty; in angle brackets the same id is read and the address is found. A "for" before the id
    // works as well.
    struct Case {
        const char* text;
        const char* forAddress;
    } cases[] = {
        {"received: from a.x.org by b.y.org; Mon, 1 Jan 2001 00:00:00 +0000\r\n", ""},
        {"Received: from a.x.org (a.x.org [10.0.0.1])\r\n\tby mx.y.org with ESMTP id 12AB\r\n"
         "\tfor <Me@Y.org>; Mon, 1 Jan 2001 00:00:00 +0000\r\n",
         "Me@Y.org"},
        {"Received: by mx.y.org for <me@y.org> id 12AB; Mon, 1 Jan 2001\r\n", "me@y.org"},
        {"Received: by mx.y.org id abc@def for <me@y.org>; Mon, 1 Jan 2001\r\n", ""},
        {"Received: by mx.y.org id <abc@def> for me@y.org; Mon, 1 Jan 2001\r\n", "me@y.org"},
        // Without its ";" the field still gives the address read before the failure.
        {"Received: from a by b for <me@y.org>\r\n", "me@y.org"},
    };
    for (const Case& c : cases) {
        int64_t end = 0;
        // The next field follows directly, so the end position shows whether exactly one field was
        // consumed, even when its parse failed midway.
        ASSERT_TRUE(Read(container.Received(), std::string(c.text) + "To: x\r\n", &end)) << c.text;
        EXPECT_EQ(container.Received().ForAddress, c.forAddress) << c.text;
        EXPECT_EQ(end, static_cast<int64_t>(std::string(c.text).size())) << c.text;
    }
}

TEST_F(FieldFixture, EndOfTextEndsAFieldQuietly) {
    TExpFromAuthentic& from = container.From();
    // Without a line end, the end of the text closes the field.
    EXPECT_TRUE(Read(from, "From: Ann <ann@x.org>"));
    EXPECT_EQ(from.GetAddresses().First()->Address, "ann@x.org");
    EXPECT_TRUE(Read(from, "From: ann@x.org"));
    EXPECT_EQ(from.GetAddresses().First()->Address, "ann@x.org");
    // Neither the closing bracket nor the ";" is present, yet the address read so far is kept.
    EXPECT_TRUE(Read(container.Received(), "Received: by b for <me@y.org"));
    EXPECT_EQ(container.Received().ForAddress, "me@y.org");
}

}  // namespace
