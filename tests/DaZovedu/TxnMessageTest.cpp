/*
 * Checks two read transactions: one joins a message's summary and detail records into a single
 * data object, the other collects the index numbers of one source. The records are stored first
 * through the fixture or directly in the tables, so each expected value can be traced to a field
 * set in the test. A message without its detail record must be reported as an error.
 */
#include "TxnMessage.h"

#include "AppFolderTypes.h"
#include "BtrTableIndexXref.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TxnTest;

class TxnMessageTest : public TCheckedTxnFixture {};

TEST_F(TxnMessageTest, ReadsTheWholeMessageWithPlainNames) {
    uint32_t smith = PutName(u"John", u"Smith", "john@example.com");
    // The callback fills fields of both records, so the checks below show that values from each
    // side reach the result.
    TDbDataSummary summary = PutMessage(u"Lunch", 45000, 1, [&](TDbDataSummary& s, TDbDataDetail& d) {
        s.MessageKind = 2;  // an attached message
        s.EntryId = "entry";
        s.FolderPath = "Inbox";
        d.Version = 4;
        d.BodySize = 1234;
        d.ModifiedSubject = "Lunch?";
        TSrvAddressList to;
        // The entry's name differs from that of its name folder, John Smith, which shows later
        // where the text was taken from.
        TSrvAddressEntry& entry = to.Add(static_cast<int32_t>(smith));
        entry.Name = "Johnny";
        entry.Address = "john@example.com";
        entry.AddressType = "SMTP";
        // An entry with address id 0 has only its name, and must still appear in the joined text.
        to.Add(0).Name = "Someone Else";
        d.AddressLists[2] = TSrvAddressList::Encode(&to);
    });
    TTxnMessageRead read;
    // The message is asked for by a shortcut eid, while the result carries a summary eid whose
    // version, 4, comes from the detail record.
    read.MessageEid = ShortcutEid(ftMyFoldersRoot, summary.MessageId);
    Run(read);
    ASSERT_TRUE(read.Message);
    const TTxnDataMessage& m = *read.Message;
    EXPECT_EQ(m.SummaryEid.Kind, eidSummary);
    EXPECT_EQ(m.SummaryEid.Key2, int32_t(summary.MessageId));
    EXPECT_EQ(m.SummaryEid.Version, 4);
    EXPECT_EQ(m.Subject, u"Lunch");
    EXPECT_EQ(m.ModifiedSubject, u"Lunch?");
    EXPECT_EQ(m.Unread, 1);
    EXPECT_EQ(m.BodySize, 1234u);
    EXPECT_EQ(m.EntryId, "entry");
    EXPECT_EQ(m.FolderPath, "Inbox");
    ASSERT_EQ(m.Addresses[2].Count(), 2u);
    EXPECT_EQ(m.Addresses[2].Entries[0]->AddressEid.Catalog, Catalog);
    // Plain names, not the name folder's formatted name.
    EXPECT_EQ(m.AddressTexts[2], u"Johnny; Someone Else");
    EXPECT_TRUE(m.AddressTexts[0].empty());

    TDbDataSummary lonely = PutMessage(u"no detail", 45000);
    // A summary without its detail breaks the catalog's rules on purpose, so the fixture's check
    // is switched off first.
    CheckInvariants = false;
    Server([&](TDbTables& tables) {
        TDbDataDetail detail;
        detail.MessageId = lonely.MessageId;
        TDbTable* details = tables.Table(DbTableDetail);
        // The delete acts on the current record, so this locking read has to find it first.
        details->Read(detail, KeyDetailMessage, BtrLockRetry10s, BtrGetEqual);
        details->Delete();
        details->CheckStatus();
    });
    TTxnMessageRead broken;
    broken.MessageEid = MessageEid(lonely.MessageId);
    EXPECT_EQ(MessageOf<EQoErrorDetailNotFound>([&] { Run(broken); }), "The message detail record was not found.");
    broken.MessageEid = FolderEid(1);
    EXPECT_THROW(Run(broken), EQoError);
}

TEST_F(TxnMessageTest, MapHoldsTheIndexNumbersOfTheSource) {
    Server([&](TDbTables& tables) {
        TDbTable* xrefs = tables.Table(DbTableIndexXref);
        // The inserts number the records 1, 2 and 3. Message 11 goes to source 2, so the map of
        // source 1 must hold 1 and 3 with a gap at 2.
        for (uint32_t message : {10u, 11u, 12u}) {
            TDbDataIndexXref xref;
            xref.MessageId = message;
            xref.SourceNumber = message == 11 ? 2 : 1;
            xrefs->Insert(xref, KeyIndexXrefId);
            xrefs->CheckStatus();
        }
    });
    TTxnMessageReadMap map;
    map.SourceNumber = 1;
    Run(map);
    ASSERT_TRUE(map.IndexMap);
    EXPECT_EQ(map.IndexMap->Count(), 2);
    EXPECT_TRUE(map.IndexMap->Contains(1));
    EXPECT_FALSE(map.IndexMap->Contains(2));
    EXPECT_TRUE(map.IndexMap->Contains(3));
}

}  // namespace
