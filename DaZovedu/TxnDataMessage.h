#pragma once
// The client copy of one whole message: its summary values, its detail values and its six
// address lists with their names resolved.

#include "DbDataRecords.h"
#include "JubTimestamp.h"
#include "QoUtils.h"
#include "SrvAddressList.h"
#include "TxnData.h"

#include <array>
#include <cstdint>
#include <string>

class TDbTables;

class TTxnDataMessage : public TTxnData {
public:
    // Kind 6: keys 0, the message number, 0; the detail's version.
    TrQoEid SummaryEid;

    uint8_t MessageKind = 0, Archived = 0, Direction = 0, NoSortKey = 0, Recycled = 0, Modified = 0, Unread = 0,
            Priority = 0, Importance = 0, Sensitivity = 0, Keep = 0, HasAttachments = 0;
    uint32_t TotalSize = 0;
    int16_t SubjectPrefixLength = 0;
    std::u16string Subject;
    std::string MessageClass;
    std::u16string Keywords;
    std::string InternetMessageId;
    std::string EntryId;
    uint32_t BodyCrc32 = 0;
    std::string FolderEntryId;
    std::string FolderPath;

    // The sender, From, To, Cc, Bcc and the sixth list.
    std::array<TSrvAddressList, TSrvAddresses::ListCount> Addresses;
    // The names of the first five lists as the name format shows them.
    std::array<std::u16string, 5> AddressTexts;

    TJubTimestamp Sent;
    TJubTimestamp Received;
    double CreatedTime = 0;
    double UpdatedTime = 0;
    uint32_t BodySize = 0;
    int16_t AttachCount = 0;
    uint32_t AttachSize = 0;
    std::u16string DetailSubject;
    std::u16string ModifiedSubject;
    std::string ReportTag;

    // An attached message shows plain names: a format other than "*N" and "*NA" becomes "*N".
    virtual void SetFrom(TDbTables& Tables, const TDbDataSummary& Summary, const TrQoNameFormat& NameFormat,
                         const Rtl::TGUID& CatalogGuid, const TDbDataDetail& Detail);
};
