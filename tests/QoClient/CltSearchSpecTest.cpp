#include "CltSearchSpec.h"

#include "RtlGuid.h"

#include <gtest/gtest.h>

namespace {

TEST(CltSearchSpecTest, WritesTheFieldsWithoutSeparatorsAndReadsThemBack) {
    TCltSearchSpec spec;
    spec.Restriction = "All folders";
    spec.SubjectOnly = '1';
    spec.Phrase = "abc";
    const std::string text = BuildSearchSpec(spec);
    EXPECT_EQ(text, "00000000011All folders10" + std::string(22, '0') + "abc");

    TCltSearchSpec folders;
    folders.Restriction = "Inbox\\Projects";
    folders.Fuzzy = '1';
    folders.RestrictViewKind = 9;
    folders.Phrase = "alpha \"bravo charlie\" 00000000011";
    Rtl::TGUID catalog = Rtl::StringToGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    for (int32_t key : {1000, 1001}) {
        TrQoEid eid;
        MakeEid(2, -1, catalog, eid, {key, 0, -7});
        folders.Folders.push_back(eid);
    }
    const std::string written = BuildSearchSpec(folders);
    // A negative number takes its sign before the eleven digits, as the C formatting writes it.
    EXPECT_NE(written.find("-00000000001"), std::string::npos);
    TCltSearchSpec read;
    ASSERT_TRUE(ParseSearchSpec(written, read));
    EXPECT_EQ(read.Restriction, folders.Restriction);
    EXPECT_EQ(read.SubjectOnly, '0');
    EXPECT_EQ(read.Fuzzy, '1');
    EXPECT_EQ(read.RestrictViewKind, 9);
    EXPECT_EQ(read.Phrase, folders.Phrase);
    ASSERT_EQ(read.Folders.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.Folders[i].Kind, 2);
        EXPECT_EQ(read.Folders[i].Version, -1);
        EXPECT_EQ(read.Folders[i].Key1, folders.Folders[i].Key1);
        EXPECT_EQ(read.Folders[i].Key3, -7);
        EXPECT_EQ(read.Folders[i].Catalog, catalog);
    }
    // An empty restriction and an empty phrase are whole saved searches.
    ASSERT_TRUE(ParseSearchSpec(BuildSearchSpec(TCltSearchSpec()), read));
    EXPECT_TRUE(read.Restriction.empty());
    EXPECT_TRUE(read.Phrase.empty());
}

TEST(CltSearchSpecTest, ATextThatIsNotAWholeSavedSearchIsNoSavedSearch) {
    const std::string zeros(11, '0');
    const std::string guid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    const std::string folder = "00000000002" + std::string(11, '0') + "00000001000" + zeros + zeros + guid;
    const std::string cases[] = {
        "",
        "0000000001",                                                    // the length cut short
        "00000000099All folders10",                                      // a restriction running past the end
        "0000000001x",                                                   // not a number
        "00000000000",                                                   // the flags missing
        "0000000000010" + zeros,                                         // the folder count missing
        "0000000000010" + zeros + "99999999999",                         // more folders than the text holds
        "0000000000010" + zeros + "00000000001" + folder.substr(0, 60),  // a folder cut short
        "0000000000010" + zeros + "00000000001" + folder.substr(0, 55) + "{not-a-guid-at-all-but-38-long-xxxxxx}",
        "0000000000010" + zeros + "-0000000001",               // a negative count
        "0000000000010" + std::string("99999999999") + zeros,  // a view kind past 32 bits
    };
    for (const std::string& text : cases) {
        TCltSearchSpec spec;
        spec.Phrase = "kept";
        EXPECT_FALSE(ParseSearchSpec(text, spec)) << text;
        EXPECT_EQ(spec.Phrase, "kept") << "a refused text leaves the fields: " << text;
    }
    TCltSearchSpec spec;
    EXPECT_TRUE(ParseSearchSpec("0000000000010" + zeros + "00000000001" + folder + "phrase", spec));
    EXPECT_EQ(spec.Phrase, "phrase");
}

}  // namespace
