/*
 * Declares the abstract contract between MAPI callers and the classes that implement it. A session
 * opens stores and the address book; a store or folder opens further objects by entry id, and
 * tables list the rows in which callers find those ids. Objects that carry properties share
 * IMAPIProp, so reading, writing and saving look the same on a message, a folder or a store.
 * Results come back through out-pointers, and the HRESULT tells whether they may be used.
 */
#pragma once
// The interfaces of our MAPI, in MAPI's shape: reference-counted objects reached through
// QueryInterface, methods returning result codes. Strings that a method takes are 8-bit (UTF-8)
// unless the call carries MAPI_UNICODE, in which case they are UTF-16.

#include "MapiDefs.h"

namespace Mapi {

// Forward declarations let the interfaces name each other in any order: IMAPIFolder takes
// IMessage** and IMessage takes IAttach** before either is defined, which works because a pointer
// to an incomplete type is enough.
class IMAPIAdviseSink;
class IMAPIProgress;
class IMAPITable;
class IMAPIFolder;
class IMessage;
class IAttach;
class IStream;

// Inheritance below is single and non-virtual, so an object built on one of these interfaces has
// one IUnknown base and converts to it without ambiguity.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Being protected, it stops outside code from deleting through an LPUNKNOWN; such a pointer is
    // given up with Release.
    virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

class IStream : public IUnknown {
public:
    // Read, Write and Seek work on one shared position. A read near the end can succeed with fewer
    // bytes than asked, so loops must go by *pcbRead: with 10 bytes left, a request for 64 gives
    // 10.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    // The clone sees the same bytes but has its own position, so moving one stream does not move
    // the other.
    virtual HRESULT Clone(IStream** ppstm) = 0;
};
using LPSTREAM = IStream*;

class IMAPIAdviseSink : public IUnknown {
public:
    virtual ULONG OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) = 0;
};
using LPMAPIADVISESINK = IMAPIAdviseSink*;

class IMAPIProgress : public IUnknown {
public:
    // ulValue lies between the limits given by GetMin and GetMax, while ulCount and ulTotal count
    // items. With limits 0 and 1000, finishing item 2 of 4 is reported as value 500, count 2,
    // total 4.
    virtual HRESULT Progress(ULONG ulValue, ULONG ulCount, ULONG ulTotal) = 0;
    virtual HRESULT GetFlags(ULONG* lpulFlags) = 0;
    virtual HRESULT GetMax(ULONG* lpulMax) = 0;
    virtual HRESULT GetMin(ULONG* lpulMin) = 0;
    virtual HRESULT SetLimits(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) = 0;
};
using LPMAPIPROGRESS = IMAPIProgress*;

// A cursor over rows. Columns, restriction and sort order shape what the cursor sees, so they are
// set before seeking or reading; a new restriction or sort order puts the cursor back at the first
// row.
class IMAPITable : public IUnknown {
public:
    virtual HRESULT Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    virtual HRESULT GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) = 0;
    virtual HRESULT SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) = 0;
    virtual HRESULT QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) = 0;
    virtual HRESULT GetRowCount(ULONG ulFlags, ULONG* lpulCount) = 0;
    // lRowCount is signed, and a negative count moves back. The move stops at either end of the
    // table, so *lplRowsSought can be smaller in size than the request.
    virtual HRESULT SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) = 0;
    virtual HRESULT QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) = 0;
    virtual HRESULT FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) = 0;
    virtual HRESULT Restrict(LPSRestriction lpRestriction, ULONG ulFlags) = 0;
    virtual HRESULT SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
    virtual HRESULT QuerySortOrder(LPSSortOrderSet* lppSortCriteria) = 0;
    // Reading forward moves the cursor past the rows returned, and the end shows as success with
    // zero rows, not as a failure. Asking for 50 at a time from 120 rows can give 50, 50, 20 and
    // then 0. The row set is released with FreeProws.
    virtual HRESULT QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) = 0;
};
using LPMAPITABLE = IMAPITable*;

class IMAPIProp : public IUnknown {
public:
    // Messages and attachments are transacted in MAPI: what SetProps or DeleteProps changed is
    // lost if the object is released without this call.
    virtual HRESULT SaveChanges(ULONG ulFlags) = 0;
    // A missing property does not fail the call. Its slot holds a PT_ERROR value and the result is
    // a warning, which SUCCEEDED accepts, so callers must check the type of each value before
    // reading it.
    virtual HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                             LPSPropValue* lppPropArray) = 0;
    virtual HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) = 0;
    virtual HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                                 LPUNKNOWN* lppUnk) = 0;
    // Success covers the call as a whole; properties that could not be set are listed in
    // *lppProblems. A caller that passes null there gives up learning of them.
    virtual HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) = 0;
    virtual HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) = 0;
    // Without a tag list (null) every named property of the store is given.
    virtual HRESULT GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags,
                                    ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) = 0;
    // The tags come back with type PT_UNSPECIFIED, so the caller adds the type in the low 16 bits:
    // id 0x8001 used as PT_UNICODE (0x001F) becomes 0x8001001F.
    virtual HRESULT GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                                    LPSPropTagArray* lppPropTags) = 0;
};
using LPMAPIPROP = IMAPIProp*;

class IMAPIContainer : public IMAPIProp {
public:
    virtual HRESULT GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    // The object arrives as a plain LPUNKNOWN, and *lpulObjType tells what it is, such as
    // MAPI_FOLDER or MAPI_MESSAGE. Check it before casting.
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
};
using LPMAPICONTAINER = IMAPIContainer*;

class IMAPIFolder : public IMAPIContainer {
public:
    virtual HRESULT CreateMessage(LPCIID lpInterface, ULONG ulFlags, IMessage** lppMessage) = 0;
    // lpDestFolder is untyped, so lpInterface has to describe the pointer really passed; null
    // stands for IMAPIFolder. MESSAGE_MOVE in ulFlags turns the copy into a move.
    virtual HRESULT CopyMessages(LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
                                 LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    virtual HRESULT DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                   ULONG ulFlags) = 0;
    virtual HRESULT CreateFolder(ULONG ulFolderType, LPCTSTR lpszFolderName, LPCTSTR lpszFolderComment,
                                 LPCIID lpInterface, ULONG ulFlags, IMAPIFolder** lppFolder) = 0;
    virtual HRESULT CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
                               LPCTSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                               ULONG ulFlags) = 0;
    // A folder that still has content is refused unless DEL_MESSAGES and DEL_FOLDERS allow its
    // messages and subfolders to go with it.
    virtual HRESULT DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                 ULONG ulFlags) = 0;
    virtual HRESULT SetReadFlags(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                 ULONG ulFlags) = 0;
    virtual HRESULT EmptyFolder(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
};
using LPMAPIFOLDER = IMAPIFolder*;

class IMsgStore : public IMAPIProp {
public:
    // Keep the number written to *lpulConnection: it is all that Unadvise accepts to end the
    // registration.
    virtual HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                           ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    // *lpulResult is TRUE (1) when both ids name the same object.
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                    ULONG ulFlags, ULONG* lpulResult) = 0;
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
    virtual HRESULT SetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    // The match falls back to shorter class prefixes: IPM.Note.Custom without an entry of its own
    // can be answered by IPM.Note, and *lppszExplicitClass then names the class that matched.
    virtual HRESULT GetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
                                     LPTSTR* lppszExplicitClass) = 0;
    virtual HRESULT StoreLogoff(ULONG* lpulFlags) = 0;
};
using LPMDB = IMsgStore*;

class IMessage : public IMAPIProp {
public:
    virtual HRESULT GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    // ulAttachmentNum is the attachment's own number, as given by CreateAttach or the attachment
    // table, and not a row position.
    virtual HRESULT OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, IAttach** lppAttach) = 0;
    virtual HRESULT CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, IAttach** lppAttach) = 0;
    virtual HRESULT DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                                 ULONG ulFlags) = 0;
    virtual HRESULT GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    // Zero flags replace the whole recipient list, while the MODRECIP_ values add, change or
    // remove single rows.
    virtual HRESULT ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) = 0;
    virtual HRESULT SubmitMessage(ULONG ulFlags) = 0;
    virtual HRESULT SetReadFlag(ULONG ulFlags) = 0;
};
using LPMESSAGE = IMessage*;

// Adds no methods to IMAPIProp, as with IMailUser and, over IMAPIContainer, IABContainer; the
// separate types keep their pointers from being mixed up at compile time.
class IAttach : public IMAPIProp {};
using LPATTACH = IAttach*;

class IMailUser : public IMAPIProp {};
using LPMAILUSER = IMailUser*;

class IABContainer : public IMAPIContainer {};
using LPABCONT = IABContainer*;

// Parameters of the address-book dialog.
struct ADRPARM;
using LPADRPARM = ADRPARM*;
using LPFNDISMISS = void (*)(ULONG_PTR ulUIParam, LPVOID lpvContext);
using LPFNBUTTON = SCODE (*)(ULONG_PTR ulUIParam, LPVOID lpvContext, ULONG cbEntryID, LPENTRYID lpSelection,
                             ULONG ulFlags);
// Members have no default values, so a caller should start from ADRPARM p{} or unset pointers will
// hold garbage.
struct ADRPARM {
    ULONG cbABContEntryID;
    LPENTRYID lpABContEntryID;
    ULONG ulFlags;
    LPVOID lpReserved;
    ULONG ulHelpContext;
    LPTSTR lpszHelpFileName;
    LPFNBUTTON lpfnABSDI;
    LPFNDISMISS lpfnDismiss;
    LPVOID lpvDismissContext;
    LPTSTR lpszCaption;
    LPTSTR lpszNewEntryTitle;
    LPTSTR lpszDestWellsTitle;
    // Gives the length of both lppszDestTitles and lpulDestComps, and nDestFieldFocus is a
    // zero-based index into them. For To, Cc and Bcc it is 3, and focus 1 selects Cc.
    ULONG cDestFields;
    ULONG nDestFieldFocus;
    LPTSTR* lppszDestTitles;
    ULONG* lpulDestComps;
    LPSRestriction lpContRestriction;
    LPSRestriction lpHierRestriction;
};

class IAddrBook : public IMAPIProp {
public:
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                    ULONG ulFlags, ULONG* lpulResult) = 0;
    // The list is passed by address so that it can be replaced by a new one; the caller releases
    // the final list with FreePadrlist.
    virtual HRESULT Address(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) = 0;
    // The id buffer is the caller's, freed with MAPIFreeBuffer.
    virtual HRESULT GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
};
using LPADRBOOK = IAddrBook*;

class IMAPIStatus : public IMAPIProp {
public:
    virtual HRESULT ValidateState(ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
    virtual HRESULT FlushQueues(ULONG_PTR ulUIParam, ULONG cbTargetTransport, LPENTRYID lpTargetTransport,
                                ULONG ulFlags) = 0;
};
using LPMAPISTATUS = IMAPIStatus*;

// Derives from IUnknown directly, so a session has no properties of its own and cannot be passed
// as an LPMAPIPROP.
class IMAPISession : public IUnknown {
public:
    virtual HRESULT GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT OpenMsgStore(ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                                 ULONG ulFlags, LPMDB* lppMDB) = 0;
    virtual HRESULT OpenAddressBook(ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) = 0;
    virtual HRESULT GetStatusTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                              ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
    virtual HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                    ULONG ulFlags, ULONG* lpulResult) = 0;
    virtual HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                           ULONG* lpulConnection) = 0;
    virtual HRESULT Unadvise(ULONG ulConnection) = 0;
    virtual HRESULT Logoff(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) = 0;
    // ulMessageToken comes from PrepareForm, which has to be called first. lpszMessageClass is an
    // LPSTR, so it stays 8-bit whatever the flags say.
    virtual HRESULT ShowForm(ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
                             ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
                             ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) = 0;
    virtual HRESULT PrepareForm(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) = 0;
};
using LPMAPISESSION = IMAPISession*;

// Its methods take profile names and no session, so profiles can be managed before any logon.
class IProfAdmin : public IUnknown {
public:
    virtual HRESULT GetProfileTable(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    virtual HRESULT CreateProfile(LPCTSTR lpszProfileName, LPCTSTR lpszPassword, ULONG_PTR ulUIParam,
                                  ULONG ulFlags) = 0;
    virtual HRESULT DeleteProfile(LPCTSTR lpszProfileName, ULONG ulFlags) = 0;
    virtual HRESULT SetDefaultProfile(LPCTSTR lpszProfileName, ULONG ulFlags) = 0;
};
using LPPROFADMIN = IProfAdmin*;

}  // namespace Mapi
