// MAPI interfaces in the platform's vtable order (stdcall; IUnknown's three slots first). A provider
// implements every slot; what it does not support answers MAPI_E_NO_SUPPORT.
#pragma once

#include "kqmapi/defs.h"

// Declared ahead since the pointer types and method signatures below refer to interfaces defined
// further down.
struct IMAPIProp;
struct IMAPIContainer;
struct IMAPIFolder;
struct IMessage;
struct IAttach;
struct IMsgStore;
struct IAddrBook;
struct IMAPITable;
struct IMAPISession;
struct IMAPIProgress;
struct IMAPIAdviseSink;
struct IProfSect;
struct IMsgServiceAdmin;

typedef IMAPIProp* LPMAPIPROP;
typedef IMAPIContainer* LPMAPICONTAINER;
typedef IMAPIFolder* LPMAPIFOLDER;
typedef IMessage* LPMESSAGE;
typedef IAttach* LPATTACH;
typedef IMsgStore* LPMDB;
// A second name for the same pointer type as LPMDB, so the two can be mixed without a cast.
typedef IMsgStore* LPMSGSTORE;
typedef IAddrBook* LPADRBOOK;
typedef IMAPITable* LPMAPITABLE;
typedef IMAPISession* LPMAPISESSION;
typedef IMAPIProgress* LPMAPIPROGRESS;
typedef IMAPIAdviseSink* LPMAPIADVISESINK;
typedef IProfSect* LPPROFSECT;
typedef IMsgServiceAdmin* LPSERVICEADMIN;

// Implemented by the caller of a long operation and called by the provider, the reverse of most
// interfaces here. A null pointer where one is accepted means that the caller supplies no progress
// object.
struct IMAPIProgress : public IUnknown {
    STDMETHOD(Progress)(ULONG ulValue, ULONG ulCount, ULONG ulTotal) PURE;
    STDMETHOD(GetFlags)(ULONG* lpulFlags) PURE;
    STDMETHOD(GetMax)(ULONG* lpulMax) PURE;
    STDMETHOD(GetMin)(ULONG* lpulMin) PURE;
    STDMETHOD(SetLimits)(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) PURE;
};

struct IMAPIAdviseSink : public IUnknown {
    // Returns a plain ULONG and not an HRESULT, so FAILED and SUCCEEDED do not apply to it.
    STDMETHOD_(ULONG, OnNotify)(ULONG cNotif, LPNOTIFICATION lpNotifications) PURE;
};

// The base of folders, messages, attachments, stores, address books and profile sections. Its
// eleven methods take slots 3 to 13, so a method added, removed or moved here would shift each
// derived interface.
struct IMAPIProp : public IUnknown {
    // Gives details of the failure in hResult, the last one on this same object. The structure it
    // returns belongs to the caller and is freed with MAPIFreeBuffer.
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    // Changes to a message reach the store only with this call; releasing a new message without it
    // discards the message. writeRecord relies on that when a record is dropped after its message
    // was created.
    STDMETHOD(SaveChanges)(ULONG ulFlags) PURE;
    // Values come back in the order of the asked tags. A property that is missing gets type
    // PT_ERROR in its place while the call still returns a success code, so check each tag before
    // reading its value. The array is freed with MAPIFreeBuffer.
    STDMETHOD(GetProps)
    (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppPropArray) PURE;
    STDMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) PURE;
    // For values too large for GetProps and for embedded objects. The interface asked for in lpiid
    // decides what lppUnk points to, and the caller must release it.
    STDMETHOD(OpenProperty)
    (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags, LPUNKNOWN* lppUnk) PURE;
    // Success of the call does not mean that each property was set: failures of single ones are
    // listed in lppProblems. With a null pointer there the caller gives up that detail.
    STDMETHOD(SetProps)(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) PURE;
    STDMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) PURE;
    // Copies everything but the excluded tags and interfaces, the opposite of CopyProps, which
    // copies just the tags named.
    STDMETHOD(CopyTo)
    (ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
     LPSPropProblemArray* lppProblems) PURE;
    STDMETHOD(CopyProps)
    (LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, LPCIID lpInterface,
     LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) PURE;
    // The tag array is both input and output: with a list the caller asks for the names of those
    // tags, with a null list for the names the object knows.
    STDMETHOD(GetNamesFromIDs)
    (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
     LPMAPINAMEID** lpppPropNames) PURE;
    // Identifiers of named properties differ from store to store, so they are looked up at run
    // time and not written as constants. The returned tags carry no usable type; it must be added
    // with CHANGE_PROP_TYPE before GetProps or SetProps.
    STDMETHOD(GetIDsFromNames)
    (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags) PURE;
};

// Adds slots 14 to 18 after those of IMAPIProp; IMAPIFolder continues at 19.
struct IMAPIContainer : public IMAPIProp {
    // With MAPI_ASSOCIATED the table lists the hidden associated messages instead of the ordinary
    // ones.
    STDMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // With a null lpInterface the provider picks the standard interface for the object, and
    // lpulObjType tells the caller which one that is.
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(SetSearchCriteria)
    (LPSRestriction lpRestriction, LPENTRYLIST lpContainerList, ULONG ulSearchFlags) PURE;
    STDMETHOD(GetSearchCriteria)
    (ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
     ULONG* lpulSearchState) PURE;
};

struct IMAPIFolder : public IMAPIContainer {
    // The new message appears in the folder only after its SaveChanges, which is why writeRecord
    // can create it first and decide later.
    STDMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) PURE;
    // Copies unless MAPI_MOVE is given. Both lists of identifiers and the target folder must fit
    // the interface named in lpInterface.
    STDMETHOD(CopyMessages)
    (LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    // May return a success code although some messages remain, so a caller that needs all of them
    // gone has to look at the exact code and not only at FAILED.
    STDMETHOD(DeleteMessages)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    // Without OPEN_IF_EXISTS a name already present under this folder is an error; with it the
    // existing folder is returned.
    STDMETHOD(CreateFolder)
    (ULONG ulFolderType, LPSTR lpszFolderName, LPSTR lpszFolderComment, LPCIID lpInterface, ULONG ulFlags,
     LPMAPIFOLDER* lppFolder) PURE;
    STDMETHOD(CopyFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder, LPSTR lpszNewFolderName,
     ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(DeleteFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
     ULONG ulFlags) PURE;
    STDMETHOD(SetReadFlags)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(GetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulMessageStatus) PURE;
    // Only the bits set in ulNewStatusMask change, to their values in ulNewStatus. A mask of 0
    // therefore changes nothing.
    STDMETHOD(SetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
     ULONG* lpulOldStatus) PURE;
    STDMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
    // Empties the folder but keeps the folder itself, unlike DeleteFolder.
    STDMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
};

// Derives from IMAPIProp directly, so its own methods begin at slot 14, where a container has
// GetContentsTable. A message pointer must never be cast to a container.
struct IMessage : public IMAPIProp {
    STDMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // ulAttachmentNum is the number from the attachment table or CreateAttach, not a position in
    // the list.
    STDMETHOD(OpenAttach)(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) PURE;
    STDMETHOD(CreateAttach)
    (LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) PURE;
    STDMETHOD(DeleteAttach)
    (ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // ulFlags chooses among adding, changing and removing the listed recipients; with 0 the list
    // replaces all present ones.
    STDMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) PURE;
    STDMETHOD(SubmitMessage)(ULONG ulFlags) PURE;
    STDMETHOD(SetReadFlag)(ULONG ulFlags) PURE;
};

// Adds no methods, so its table equals that of IMAPIProp; the separate type keeps attachment
// pointers from being mixed up with others.
struct IAttach : public IMAPIProp {};

struct IProfSect : public IMAPIProp {};

// Its own methods also begin at slot 14, as it derives from IMAPIProp and not from IMAPIContainer.
struct IMsgStore : public IMAPIProp {
    STDMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG_PTR* lpulConnection) PURE;
    // Takes the connection number that Advise returned.
    STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
    // The same object can have identifiers with different bytes, so equality is asked for here
    // instead of comparing memory. The answer is in lpulResult; the return value only tells
    // whether the comparison worked.
    STDMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) PURE;
    // Slot 17 here, but 16 in a container, 14 in the address book and 9 in the session: the same
    // signature does not make the pointers interchangeable.
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(SetReceiveFolder)
    (LPSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(GetReceiveFolder)
    (LPSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
     LPSTR* lppszExplicitClass) PURE;
    STDMETHOD(GetReceiveFolderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // The flags go in and come out: the caller says how to log off and reads back what state the
    // store was in.
    STDMETHOD(StoreLogoff)(ULONG* lpulFlags) PURE;
    STDMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) PURE;
    STDMETHOD(GetOutgoingQueue)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(SetLockState)(LPMESSAGE lpMessage, ULONG ulLockState) PURE;
    STDMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(NotifyNewMail)(LPNOTIFICATION lpNotification) PURE;
};

struct IAddrBook : public IMAPIProp {
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) PURE;
    STDMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG_PTR* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
    // Builds an identifier for an address that is in no address book. The identifier is allocated
    // for the caller, its length goes to lpcbEntryID, and MAPIFreeBuffer frees it.
    STDMETHOD(CreateOneOff)
    (LPSTR lpszName, LPSTR lpszAdrType, LPSTR lpszAddress, ULONG ulFlags, ULONG* lpcbEntryID,
     LPENTRYID* lppEntryID) PURE;
    STDMETHOD(NewEntry)
    (ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cbEIDContainer, LPENTRYID lpEIDContainer,
     ULONG cbEIDNewEntryTpl, LPENTRYID lpEIDNewEntryTpl, ULONG* lpcbEIDNewEntry,
     LPENTRYID* lppEIDNewEntry) PURE;
    // Works on lpAdrList in place and may replace the property arrays of its entries, so these
    // must be separate allocations and not parts of the list's block.
    STDMETHOD(ResolveName)
    (ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszNewEntryTitle, LPADRLIST lpAdrList) PURE;
    STDMETHOD(Address)(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) PURE;
    STDMETHOD(Details)
    (ULONG_PTR* lpulUIParam, LPFNDISMISS lpfnDismiss, LPVOID lpvDismissContext, ULONG cbEntryID,
     LPENTRYID lpEntryID, LPFNBUTTON lpfButtonCallback, LPVOID lpvButtonContext, LPSTR lpszButtonText,
     ULONG ulFlags) PURE;
    STDMETHOD(RecipOptions)(ULONG_PTR ulUIParam, ULONG ulFlags, LPADRENTRY lpRecip) PURE;
    STDMETHOD(QueryDefaultRecipOpt)
    (LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) PURE;
    STDMETHOD(GetPAB)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
    STDMETHOD(SetPAB)(ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(GetDefaultDir)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
    STDMETHOD(SetDefaultDir)(ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(GetSearchPath)(ULONG ulFlags, LPSRowSet* lppSearchPath) PURE;
    STDMETHOD(SetSearchPath)(ULONG ulFlags, LPSRowSet lpSearchPath) PURE;
    STDMETHOD(PrepareRecips)(ULONG ulFlags, LPSPropTagArray lpPropTagArray, LPADRLIST lpRecipList) PURE;
};

// Derives from IUnknown and not from IMAPIProp, so GetLastError is repeated and its own slots run
// from 3 to 25.
struct IMAPITable : public IUnknown {
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    STDMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG_PTR* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
    STDMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) PURE;
    // Fixes which properties a row has and in which order, so row code that indexes lpProps
    // depends on the array given here.
    STDMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) PURE;
    STDMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) PURE;
    STDMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) PURE;
    // lRowCount is signed, relative to bkOrigin: negative goes back, and from BOOKMARK_END only a
    // negative count reaches rows.
    STDMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) PURE;
    STDMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) PURE;
    STDMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) PURE;
    // Moves the position to the first match from bkOrigin on, so a following QueryRows returns
    // that row. No match is reported as an error code.
    STDMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) PURE;
    // Narrows the view for later reads; a null restriction removes the filter. Bookmarks and the
    // position should not be relied on across it.
    STDMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) PURE;
    STDMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) PURE;
    STDMETHOD(FreeBookmark)(BOOKMARK bkPosition) PURE;
    STDMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
    STDMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) PURE;
    // May return fewer rows than asked for, so the end is recognised by a set with cRows of 0, not
    // by a short one. Free each set with FreeProws, the empty one included.
    STDMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) PURE;
    STDMETHOD(Abort)() PURE;
    STDMETHOD(ExpandRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
     ULONG* lpulMoreRows) PURE;
    STDMETHOD(CollapseRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) PURE;
    // For work started with TBL_ASYNC; ulTimeout is in milliseconds.
    STDMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) PURE;
    STDMETHOD(GetCollapseState)
    (ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
     LPBYTE* lppbCollapseState) PURE;
    STDMETHOD(SetCollapseState)
    (ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState, BOOKMARK* lpbkLocation) PURE;
};

// The object from MAPILogonEx, from which stores and the address book are opened. It too derives
// from IUnknown, with slots 3 to 21.
struct IMAPISession : public IUnknown {
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    STDMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // The identifier comes from a row of the stores table, and the store returned in lppMDB must
    // be released by the caller.
    STDMETHOD(OpenMsgStore)
    (ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
     LPMDB* lppMDB) PURE;
    STDMETHOD(OpenAddressBook)
    (ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) PURE;
    STDMETHOD(OpenProfileSection)
    (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) PURE;
    STDMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) PURE;
    STDMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG_PTR* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG_PTR ulConnection) PURE;
    STDMETHOD(MessageOptions)
    (ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszAdrType, LPMESSAGE lpMessage) PURE;
    STDMETHOD(QueryDefaultMessageOpt)
    (LPSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) PURE;
    STDMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG* lpcAdrTypes, LPSTR** lpppszAdrTypes) PURE;
    STDMETHOD(QueryIdentity)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
    // Ends the session but does not free the object: Release is still needed afterwards.
    STDMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) PURE;
    STDMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(AdminServices)(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) PURE;
    STDMETHOD(ShowForm)
    (ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
     ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
     ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) PURE;
    STDMETHOD(PrepareForm)(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) PURE;
};

// An interface holds a table pointer and nothing else; a data member or a second base would
// enlarge it and break calls from the other side.
static_assert(sizeof(IMAPIProp) == sizeof(void*) && sizeof(IMAPIFolder) == sizeof(void*));
static_assert(sizeof(IMAPITable) == sizeof(void*) && sizeof(IMAPISession) == sizeof(void*));

// Vtable slot numbers (IUnknown's three come first), for callers and tests that go through the raw table.
namespace kqmapi::slot {
// Each number is the zero-based position of a method, so the address of its entry is the table
// start plus the number times the pointer size. They are typed by hand and must change together
// with the declarations above.
inline constexpr int kQueryInterface = 0, kAddRef = 1, kRelease = 2;
// Valid for each interface derived from IMAPIProp, but not for tables and sessions, where slot 4
// is kTableAdvise or kGetMsgStoresTable instead of kSaveChanges.
inline constexpr int kPropGetLastError = 3, kSaveChanges = 4, kGetProps = 5, kGetPropList = 6,
                     kOpenProperty = 7, kSetProps = 8, kDeleteProps = 9, kCopyTo = 10, kCopyProps = 11,
                     kGetNamesFromIDs = 12, kGetIDsFromNames = 13;
// Slots 14 to 18 count for containers and folders alone; the message, store and address book lists
// below start again at 14.
inline constexpr int kGetContentsTable = 14, kGetHierarchyTable = 15, kContainerOpenEntry = 16,
                     kSetSearchCriteria = 17, kGetSearchCriteria = 18;
// Follows the container's last slot, 18: CreateMessage is 19 and EmptyFolder, ten further, is 29.
inline constexpr int kCreateMessage = 19, kCopyMessages = 20, kDeleteMessages = 21, kCreateFolder = 22,
                     kCopyFolder = 23, kDeleteFolder = 24, kSetReadFlags = 25, kGetMessageStatus = 26,
                     kSetMessageStatus = 27, kSaveContentsSort = 28, kEmptyFolder = 29;
inline constexpr int kGetAttachmentTable = 14, kOpenAttach = 15, kCreateAttach = 16, kDeleteAttach = 17,
                     kGetRecipientTable = 18, kModifyRecipients = 19, kSubmitMessage = 20, kSetReadFlag = 21;
// Not a full list: slots 18 to 20 belong to the three receive folder methods, so StoreLogoff is
// 21.
inline constexpr int kStoreAdvise = 14, kStoreUnadvise = 15, kStoreCompareEntryIDs = 16, kStoreOpenEntry = 17,
                     kStoreLogoff = 21;
// Slots 15 to 17 between these two are CompareEntryIDs, Advise and Unadvise.
inline constexpr int kAbOpenEntry = 14, kCreateOneOff = 18;
// Counted from 3, as a table has no property methods before its own.
inline constexpr int kTableGetLastError = 3, kTableAdvise = 4, kTableUnadvise = 5, kGetStatus = 6,
                     kSetColumns = 7, kQueryColumns = 8, kGetRowCount = 9, kSeekRow = 10, kSeekRowApprox = 11,
                     kQueryPosition = 12, kFindRow = 13, kRestrict = 14, kCreateBookmark = 15,
                     kFreeBookmark = 16, kSortTable = 17, kQuerySortOrder = 18, kQueryRows = 19, kAbort = 20,
                     kExpandRow = 21, kCollapseRow = 22, kWaitForCompletion = 23, kGetCollapseState = 24,
                     kSetCollapseState = 25;
inline constexpr int kSessionGetLastError = 3, kGetMsgStoresTable = 4, kOpenMsgStore = 5,
                     kOpenAddressBook = 6, kOpenProfileSection = 7, kGetStatusTable = 8,
                     kSessionOpenEntry = 9, kSessionCompareEntryIDs = 10, kSessionAdvise = 11,
                     kSessionUnadvise = 12, kMessageOptions = 13, kQueryDefaultMessageOpt = 14,
                     kEnumAdrTypes = 15, kQueryIdentity = 16, kLogoff = 17, kSetDefaultStore = 18,
                     kAdminServices = 19, kShowForm = 20, kPrepareForm = 21;
} // namespace kqmapi::slot
