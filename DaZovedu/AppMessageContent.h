#pragma once
// What the word index knows of a message (its body, subject, keywords and correspondents) and the
// attachment records written with it.

#include "App.h"
#include "DbDataRecords.h"

#include <cstdint>
#include <vector>

class TDbTables;
class TMemoryStream;
class TSeWordList;
class TSrvAddresses;

// How IndexMessage queues the words.
enum TAppIndexMode : uint8_t {
    imDifferences = 1,  // the list holds removals and additions; queued with their text
    imNewMessage = 2,   // queued with the message number: the detail gives the words
};

class TAppMessageContent : public TApp {
public:
    // Adds the message's words to the list and queues them; the detail's IndexedWords receives the
    // message's whole word set, and the word order of its index number the order in which they
    // were met (none where it is not known). The body stream is read, never changed.
    static void IndexMessage(TDbTables& Tables, TDbDataSummary& Summary, TSeWordList& WordList, TAppIndexMode Mode,
                             const std::string& Charset, const TMemoryStream* Body, const TSrvAddresses& Addresses,
                             TDbDataDetail& Detail);
    // The message's stored words go into the list as removals; with QueueRemoval they are queued,
    // the detail's IndexedWords cleared and the word order of its index number deleted.
    static void UnindexMessage(TDbTables& Tables, const TDbDataSummary& Summary, bool QueueRemoval,
                               TSeWordList& WordList, TDbDataDetail& Detail);
    // The subject, modified subject or keywords hold text beyond ASCII under an empty charset: an
    // older driver gave them as UTF-8 without saying so, and the index read them as Windows-1252.
    static bool IndexedMisread(const TDbDataSummary& Summary, const TDbDataDetail& Detail);
    // Numbers the attachments 1, 2, ... in list order and inserts them for the summary's message.
    static void InsertAttachments(TDbTables& Tables, const TDbDataSummary& Summary,
                                  std::vector<TDbDataAttach>& Attachments);
};
