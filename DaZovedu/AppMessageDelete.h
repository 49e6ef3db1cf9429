#pragma once
// Deleting a catalogued message with everything that hangs on it, and purging the attached
// messages left marked for deletion.

#include "App.h"

#include <cstdint>

class TDbSession;
class TDbTables;

class TAppMessageDelete : public TApp {
public:
    // Summary, detail, index number, shortcuts, contents and attachments, and the attached messages
    // with theirs. Nothing when the summary or the detail is missing.
    static void DeleteMessage(TDbTables& Tables, uint32_t MessageId);
    // Deletes the messages marked for purging that are an hour old, each in its own transaction. A
    // detail without its summary goes directly; one that cannot be deleted is logged and passed over.
    static void PurgeMessages(TDbSession& Session, TDbTables& Tables);
    // Installs DeleteMessage for the folder rules.
    static void Install();
};
