// MAPI base types, structures and constants, laid out as the platform's 32-bit ABI.
#pragma once

#include <cstddef>

#include "winapi.h"

// Declared length of the trailing arrays below. The real length is in the structure's count field
// or, for an entry identifier, in a separate byte count, so sizeof is too small for an allocation
// of more than one element; the CbNew macros give the size.
#define MAPI_DIM 1

// Property types and tags.
#define PT_UNSPECIFIED ((ULONG)0x0000)
#define PT_NULL ((ULONG)0x0001)
#define PT_I2 ((ULONG)0x0002)
#define PT_SHORT PT_I2
#define PT_LONG ((ULONG)0x0003)
#define PT_I4 PT_LONG
#define PT_R4 ((ULONG)0x0004)
#define PT_FLOAT PT_R4
#define PT_DOUBLE ((ULONG)0x0005)
#define PT_R8 PT_DOUBLE
#define PT_CURRENCY ((ULONG)0x0006)
#define PT_APPTIME ((ULONG)0x0007)
// Stands in a returned tag in place of the asked type when a property could not be delivered;
// Value.err then holds the reason, and the other union members must not be read.
#define PT_ERROR ((ULONG)0x000A)
#define PT_BOOLEAN ((ULONG)0x000B)
#define PT_OBJECT ((ULONG)0x000D)
#define PT_I8 ((ULONG)0x0014)
#define PT_LONGLONG PT_I8
#define PT_STRING8 ((ULONG)0x001E)
#define PT_UNICODE ((ULONG)0x001F)
// Bound to the 8-bit type unconditionally, so tags built on it mean LPSTR text even in a build
// that defines UNICODE.
#define PT_TSTRING PT_STRING8
#define PT_SYSTIME ((ULONG)0x0040)
#define PT_CLSID ((ULONG)0x0048)
#define PT_BINARY ((ULONG)0x0102)

// Combined with a base type to form its array type: 0x1000 | 0x001E gives 0x101E, an array of
// 8-bit strings held in MVszA instead of lpszA.
#define MV_FLAG ((ULONG)0x1000)
// Used together with MV_FLAG in table columns and sort orders, where it asks for one row per value
// of a multi-valued property instead of one row holding the array.
#define MV_INSTANCE ((ULONG)0x2000)
#define MVI_FLAG (MV_FLAG | MV_INSTANCE)
#define MVI_PROP(tag) ((tag) | MVI_FLAG)

#define PT_MV_I2 (MV_FLAG | PT_I2)
#define PT_MV_SHORT PT_MV_I2
#define PT_MV_LONG (MV_FLAG | PT_LONG)
#define PT_MV_I4 PT_MV_LONG
#define PT_MV_R4 (MV_FLAG | PT_R4)
#define PT_MV_FLOAT PT_MV_R4
#define PT_MV_DOUBLE (MV_FLAG | PT_DOUBLE)
#define PT_MV_R8 PT_MV_DOUBLE
#define PT_MV_CURRENCY (MV_FLAG | PT_CURRENCY)
#define PT_MV_APPTIME (MV_FLAG | PT_APPTIME)
#define PT_MV_SYSTIME (MV_FLAG | PT_SYSTIME)
#define PT_MV_STRING8 (MV_FLAG | PT_STRING8)
#define PT_MV_TSTRING PT_MV_STRING8
#define PT_MV_BINARY (MV_FLAG | PT_BINARY)
#define PT_MV_UNICODE (MV_FLAG | PT_UNICODE)
#define PT_MV_CLSID (MV_FLAG | PT_CLSID)
#define PT_MV_I8 (MV_FLAG | PT_I8)
#define PT_MV_LONGLONG PT_MV_I8

// A tag is two 16-bit halves, the identifier above and the type below: 0x3001001E is property
// 0x3001 as PT_STRING8.
#define PROP_TYPE_MASK ((ULONG)0x0000FFFF)
#define PROP_TYPE(ulPropTag) (((ULONG)(ulPropTag)) & PROP_TYPE_MASK)
#define PROP_ID(ulPropTag) (((ULONG)(ulPropTag)) >> 16)
// Neither argument is masked, so a type wider than 16 bits would spill into the identifier. Note
// the order: type first, identifier second.
#define PROP_TAG(ulPropType, ulPropID) ((((ULONG)(ulPropID)) << 16) | ((ULONG)(ulPropType)))
// Keeps the identifier and replaces the type: 0x3001001E with PT_ERROR becomes 0x3001000A. Compare
// PROP_ID and not whole tags when a returned property may carry an error.
#define CHANGE_PROP_TYPE(ulPropTag, ulPropType) (((ULONG)0xFFFF0000 & (ulPropTag)) | (ulPropType))
#define PROP_ID_NULL 0
#define PROP_ID_INVALID 0xFFFF
// Both ends belong to the range, which makes 16 identifiers.
#define PROP_ID_SECURE_MIN 0x67F0
#define PROP_ID_SECURE_MAX 0x67FF
#define MV_TAG(tag) ((tag) | MV_FLAG)

// Flags.
#define MAPI_MODIFY ((ULONG)0x00000001)
// Flag values are reused from one method to the next: 0x00000001 is also MAPI_MOVE,
// MAPI_NO_STRINGS and KEEP_OPEN_READONLY. A flag has its meaning only in the ulFlags of a method
// that defines it.
#define MAPI_ACCESS_MODIFY ((ULONG)0x00000001)
#define MAPI_ACCESS_READ ((ULONG)0x00000002)
#define MAPI_ACCESS_DELETE ((ULONG)0x00000004)
#define MAPI_ACCESS_CREATE_HIERARCHY ((ULONG)0x00000008)
#define MAPI_ACCESS_CREATE_CONTENTS ((ULONG)0x00000010)
#define MAPI_ACCESS_CREATE_ASSOCIATED ((ULONG)0x00000020)
#define MAPI_CREATE ((ULONG)0x00000002)
#define MDB_WRITE ((ULONG)0x00000004)
#define MDB_NO_DIALOG ((ULONG)0x00000001)
#define MDB_NO_MAIL ((ULONG)0x00000080)
#define MDB_TEMPORARY ((ULONG)0x00000020)
// Lets a provider put off reporting a failure to a later call on the object, so a successful open
// with this flag does not yet prove that the object is usable.
#define MAPI_DEFERRED_ERRORS ((ULONG)0x00000008)
#define MAPI_BEST_ACCESS ((ULONG)0x00000010)
#define MAPI_ASSOCIATED ((ULONG)0x00000040)
// Says that strings passed or returned are wide although the parameters are declared LPSTR; the
// caller has to cast. Without it the text is 8-bit.
#define MAPI_UNICODE ((ULONG)0x80000000)
#define MAPI_DIALOG ((ULONG)0x00000008)
#define MAPI_MOVE ((ULONG)0x00000001)
#define MAPI_NOREPLACE ((ULONG)0x00000002)
#define MAPI_DECLINE_OK ((ULONG)0x00000004)
#define MAPI_NO_STRINGS ((ULONG)0x00000001)
#define MAPI_NO_IDS ((ULONG)0x00000002)
#define SHOW_SOFT_DELETES ((ULONG)0x00000002)
#define STREAM_APPEND ((ULONG)0x00000004)
// These two concern what may be done with an object after SaveChanges. With neither, the caller
// should expect to do no more than release it.
#define KEEP_OPEN_READONLY ((ULONG)0x00000001)
#define KEEP_OPEN_READWRITE ((ULONG)0x00000002)
#define FORCE_SAVE ((ULONG)0x00000004)
#define MAPI_ONE_OFF_NO_RICH_INFO ((ULONG)0x00000001)
#define MAPI_SEND_NO_RICH_INFO ((ULONG)0x00010000)

// MAPIInitialize and MAPILogonEx.
#define MAPI_INIT_VERSION 0
// This and the next two flags go into MAPIINIT_0.ulFlags, those from MAPI_LOGON_UI on into
// MAPILogonEx. The sets overlap: 0x00000008 is MAPI_NO_COINIT in the first and MAPI_ALLOW_OTHERS
// in the second.
#define MAPI_MULTITHREAD_NOTIFICATIONS ((ULONG)0x00000001)
#define MAPI_NO_COINIT ((ULONG)0x00000008)
#define MAPI_NT_SERVICE ((ULONG)0x00010000)
#define MAPI_LOGON_UI ((ULONG)0x00000001)
#define MAPI_NEW_SESSION ((ULONG)0x00000002)
#define MAPI_ALLOW_OTHERS ((ULONG)0x00000008)
#define MAPI_EXPLICIT_PROFILE ((ULONG)0x00000010)
#define MAPI_EXTENDED ((ULONG)0x00000020)
#define MAPI_USE_DEFAULT ((ULONG)0x00000040)
#define MAPI_FORCE_DOWNLOAD ((ULONG)0x00001000)
#define MAPI_SERVICE_UI_ALWAYS ((ULONG)0x00002000)
#define MAPI_NO_MAIL ((ULONG)0x00008000)
#define MAPI_PASSWORD_UI ((ULONG)0x00020000)
#define MAPI_TIMEOUT_SHORT ((ULONG)0x00100000)
#define MAPI_LOGOFF_SHARED ((ULONG)0x00000001)
#define MAPI_LOGOFF_UI ((ULONG)0x00000002)
#define AB_NO_DIALOG ((ULONG)0x00000001)

// Messages, recipients and folders.
#define MODRECIP_ADD ((ULONG)0x00000002)
#define MODRECIP_MODIFY ((ULONG)0x00000004)
#define MODRECIP_REMOVE ((ULONG)0x00000008)
#define MESSAGE_MOVE ((ULONG)0x00000001)
#define MESSAGE_DIALOG ((ULONG)0x00000002)
#define FOLDER_MOVE ((ULONG)0x00000001)
#define FOLDER_DIALOG ((ULONG)0x00000002)
#define OPEN_IF_EXISTS ((ULONG)0x00000001)
#define DEL_MESSAGES ((ULONG)0x00000008)
#define DEL_FOLDERS ((ULONG)0x00000004)
#define DEL_ASSOCIATED ((ULONG)0x00000008)
#define DELETE_HARD_DELETE ((ULONG)0x00000010)
#define MAPI_ORIG 0
#define MAPI_TO 1
#define MAPI_CC 2
#define MAPI_BCC 3
// This bit and the next are combined with a recipient type, so a plain comparison can miss:
// MAPI_TO | MAPI_SUBMITTED is 0x80000001, not 1. Mask them off first.
#define MAPI_P1 0x10000000
#define MAPI_SUBMITTED 0x80000000
#define FOLDER_ROOT 0
#define FOLDER_GENERIC 1
#define FOLDER_SEARCH 2
#define MSGFLAG_READ ((ULONG)0x00000001)
#define MSGFLAG_UNMODIFIED ((ULONG)0x00000002)
#define MSGFLAG_SUBMIT ((ULONG)0x00000004)
#define MSGFLAG_UNSENT ((ULONG)0x00000008)
#define MSGFLAG_HASATTACH ((ULONG)0x00000010)
#define MSGFLAG_FROMME ((ULONG)0x00000020)
#define MSGFLAG_ASSOCIATED ((ULONG)0x00000040)
// Importance runs 0 to 2 with normal at 1, whereas the priority below runs -1 to 1 with normal at
// 0; the two scales cannot be exchanged.
#define IMPORTANCE_LOW 0
#define IMPORTANCE_NORMAL 1
#define IMPORTANCE_HIGH 2
#define SENSITIVITY_NONE 0
// The values that writeSensitivity stores for its words. They are labels and not a scale to be
// compared by size.
#define SENSITIVITY_PERSONAL 1
#define SENSITIVITY_PRIVATE 2
#define SENSITIVITY_COMPANY_CONFIDENTIAL 3
// Signed, unlike most constants here: the low priority is -1, so the value must travel in a LONG
// (Value.l) and must not be tested as unsigned.
#define PRIO_URGENT ((long)1)
#define PRIO_NORMAL ((long)0)
#define PRIO_NONURGENT ((long)-1)

// Named properties.
#define MNID_ID 0
// Selects the member of MAPINAMEID.Kind: lpwstrName for this kind, lID for MNID_ID.
#define MNID_STRING 1

// Object types (PR_OBJECT_TYPE, lpulObjType of OpenEntry).
#define MAPI_STORE ((ULONG)0x00000001)
// OpenEntry returns a bare IUnknown pointer, so the type it reports is what tells a caller which
// interface to cast to.
#define MAPI_ADDRBOOK ((ULONG)0x00000002)
#define MAPI_FOLDER ((ULONG)0x00000003)
#define MAPI_ABCONT ((ULONG)0x00000004)
#define MAPI_MESSAGE ((ULONG)0x00000005)
#define MAPI_MAILUSER ((ULONG)0x00000006)
#define MAPI_ATTACH ((ULONG)0x00000007)
#define MAPI_DISTLIST ((ULONG)0x00000008)
#define MAPI_PROFSECT ((ULONG)0x00000009)
#define MAPI_STATUS ((ULONG)0x0000000A)
#define MAPI_SESSION ((ULONG)0x0000000B)
#define MAPI_FORMINFO ((ULONG)0x0000000C)

// Tables.
typedef ULONG BOOKMARK;
// The three predefined positions; CreateBookmark hands out further values of the same type.
#define BOOKMARK_BEGINNING ((BOOKMARK)0)
#define BOOKMARK_CURRENT ((BOOKMARK)1)
#define BOOKMARK_END ((BOOKMARK)2)
#define TBL_ASYNC ((ULONG)0x00000001)
#define TBL_BATCH ((ULONG)0x00000002)
// For QueryRows: the rows are read but the table position stays, so a loop that passes this flag
// would see the same rows again.
#define TBL_NOADVANCE ((ULONG)0x00000001)
#define DIR_BACKWARD ((ULONG)0x00000001)
#define TBL_NOWAIT ((ULONG)0x00000001)
#define TBLSTAT_COMPLETE ((ULONG)0)
// The states are not consecutive and the errors lie among them (10, 13 and 15), so test for single
// values and not for a range.
#define TBLSTAT_QCHANGED ((ULONG)7)
#define TBLSTAT_SORTING ((ULONG)9)
#define TBLSTAT_SORT_ERROR ((ULONG)10)
#define TBLSTAT_SETTING_COLS ((ULONG)11)
#define TBLSTAT_SETCOL_ERROR ((ULONG)13)
#define TBLSTAT_RESTRICTING ((ULONG)14)
#define TBLSTAT_RESTRICT_ERROR ((ULONG)15)
#define TBLTYPE_SNAPSHOT ((ULONG)0)
#define TBLTYPE_KEYSET ((ULONG)1)
#define TBLTYPE_DYNAMIC ((ULONG)2)
#define TABLE_SORT_ASCEND ((ULONG)0x00000000)
#define TABLE_SORT_DESCEND ((ULONG)0x00000001)
// For GetHierarchyTable: lists folders of all levels below the container instead of its direct
// children.
#define CONVENIENT_DEPTH ((ULONG)0x00000001)

// Restrictions.
#define RES_AND ((ULONG)0x00000000)
#define RES_OR ((ULONG)0x00000001)
#define RES_NOT ((ULONG)0x00000002)
#define RES_CONTENT ((ULONG)0x00000003)
#define RES_PROPERTY ((ULONG)0x00000004)
#define RES_COMPAREPROPS ((ULONG)0x00000005)
#define RES_BITMASK ((ULONG)0x00000006)
#define RES_SIZE ((ULONG)0x00000007)
#define RES_EXIST ((ULONG)0x00000008)
#define RES_SUBRESTRICTION ((ULONG)0x00000009)
#define RES_COMMENT ((ULONG)0x0000000A)
// The property is the left operand and the given value the right one: RELOP_LT matches where
// property < value.
#define RELOP_LT ((ULONG)0)
#define RELOP_LE ((ULONG)1)
#define RELOP_GT ((ULONG)2)
#define RELOP_GE ((ULONG)3)
#define RELOP_EQ ((ULONG)4)
#define RELOP_NE ((ULONG)5)
#define RELOP_RE ((ULONG)6)
// The low half holds one kind of match (whole, substring or prefix) and the high half holds
// options to be added, as in FL_PREFIX | FL_IGNORECASE, 0x00010002.
#define FL_FULLSTRING ((ULONG)0x00000000)
#define FL_SUBSTRING ((ULONG)0x00000001)
#define FL_PREFIX ((ULONG)0x00000002)
#define FL_IGNORECASE ((ULONG)0x00010000)
#define FL_IGNORENONSPACE ((ULONG)0x00020000)
#define FL_LOOSE ((ULONG)0x00040000)
// Both test property & mask: BMR_EQZ matches when no masked bit is set, BMR_NEZ when at least one
// is.
#define BMR_EQZ ((ULONG)0x00000000)
#define BMR_NEZ ((ULONG)0x00000001)

// Structures.
typedef struct _MAPIUID {
    BYTE ab[16];
} MAPIUID, *LPMAPIUID;

typedef const IID* LPCIID;

typedef struct _ENTRYID {
    // The structure carries no length of its own, which is why each use passes a byte count beside
    // the pointer. The bytes are opaque to callers.
    BYTE abFlags[4];
    BYTE ab[MAPI_DIM];
} ENTRYID, *LPENTRYID;
// Here cb counts the bytes after the four flag bytes, so 16 gives 20. It is not the cbEntryID of
// the method calls, which already includes the flags.
#define CbNewENTRYID(cb) (offsetof(ENTRYID, ab) + (cb))
#define CbENTRYID(cb) (offsetof(ENTRYID, ab) + (cb))

typedef struct _SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[MAPI_DIM];
} SPropTagArray, *LPSPropTagArray;
// Counter plus tags: three tags take 4 + 3 * 4 = 16 bytes.
#define CbNewSPropTagArray(ctag) (offsetof(SPropTagArray, aulPropTag) + (ctag) * sizeof(ULONG))
#define CbSPropTagArray(lpPropTagArray) CbNewSPropTagArray((lpPropTagArray)->cValues)
// Declares a variable with room for ctag tags, for arrays on the stack or in static data. Its type
// is separate from SPropTagArray, so passing it needs a cast, which works because the members lie
// at the same offsets.
#define SizedSPropTagArray(ctag, name)                                                                       \
    struct _SPropTagArray_##name {                                                                           \
        ULONG cValues;                                                                                       \
        ULONG aulPropTag[ctag];                                                                              \
    } name

typedef struct _SBinary {
    // A length in bytes; the data has no terminator and may contain zero bytes.
    ULONG cb;
    LPBYTE lpb;
} SBinary, *LPSBinary;

// The array structures from here on share one shape, a count and a pointer to the elements. Each
// takes 8 bytes, which is what lets them stand in the value union without enlarging it.
typedef struct _SShortArray {
    ULONG cValues;
    short int* lpi;
} SShortArray;
typedef struct _SLongArray {
    ULONG cValues;
    LONG* lpl;
} SLongArray;
typedef struct _SRealArray {
    ULONG cValues;
    float* lpflt;
} SRealArray;
typedef struct _SDoubleArray {
    ULONG cValues;
    double* lpdbl;
} SDoubleArray;
typedef struct _SAppTimeArray {
    ULONG cValues;
    double* lpat;
} SAppTimeArray;
typedef struct _SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
} SDateTimeArray;
typedef struct _SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
} SBinaryArray;
// A list of entry identifiers, one SBinary each; this is what CopyMessages, DeleteMessages and
// SetReadFlags of a folder take.
typedef SBinaryArray ENTRYLIST, *LPENTRYLIST;
typedef struct _SLPSTRArray {
    ULONG cValues;
    LPSTR* lppszA;
} SLPSTRArray;
typedef struct _SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
} SWStringArray;
typedef struct _SGuidArray {
    ULONG cValues;
    GUID* lpguid;
} SGuidArray;
typedef struct _SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
} SLargeIntegerArray;

// The union does not record which member is valid; PROP_TYPE of the tag beside it decides. Pointer
// members refer to memory outside the structure, so copying an SPropValue does not copy its text
// or binary data.
typedef union _PV {
    short int i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // Only 16 bits wide: assigning it leaves the other bytes of the union as they were, so a
    // boolean must be read through b and not through l.
    unsigned short int b;
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    LPGUID lpguid;
    LARGE_INTEGER li;
    SShortArray MVi;
    SLongArray MVl;
    SRealArray MVflt;
    SDoubleArray MVdbl;
    SAppTimeArray MVat;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SLPSTRArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    SCODE err;
    LONG x;
} __UPV;

typedef struct _SPropValue {
    ULONG ulPropTag;
    // Keeps Value at offset 8 as the layout checks below require; it carries no data.
    ULONG dwAlignPad;
    __UPV Value;
} SPropValue, *LPSPropValue;

typedef struct _SPropProblem {
    // Position of the failing property in the array passed to the call, counted from zero. A call
    // may succeed as a whole and still report such problems.
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
} SPropProblem, *LPSPropProblem;

typedef struct _SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[MAPI_DIM];
} SPropProblemArray, *LPSPropProblemArray;
// Two problems take 4 + 2 * 12 = 28 bytes.
#define CbNewSPropProblemArray(cprob) (offsetof(SPropProblemArray, aProblem) + (cprob) * sizeof(SPropProblem))

typedef struct _SRow {
    // Unused in a row. It makes SRow match ADRENTRY member for member, so a table row can serve as
    // an address entry.
    ULONG ulAdrEntryPad;
    ULONG cValues;
    // Separate from the row set's own block, so releasing the set alone would lose it; FreeProws
    // releases both.
    LPSPropValue lpProps;
} SRow, *LPSRow;

typedef struct _SRowSet {
    ULONG cRows;
    SRow aRow[MAPI_DIM];
} SRowSet, *LPSRowSet;
#define CbNewSRowSet(crow) (offsetof(SRowSet, aRow) + (crow) * sizeof(SRow))
#define SizedSRowSet(crow, name)                                                                             \
    struct _SRowSet_##name {                                                                                 \
        ULONG cRows;                                                                                         \
        SRow aRow[crow];                                                                                     \
    } name

typedef struct _ADRENTRY {
    ULONG ulReserved1;
    ULONG cValues;
    // Held by pointer, one array per entry, so FreePadrlist has to release these besides the list
    // itself.
    LPSPropValue rgPropVals;
} ADRENTRY, *LPADRENTRY;

typedef struct _ADRLIST {
    ULONG cEntries;
    ADRENTRY aEntries[MAPI_DIM];
} ADRLIST, *LPADRLIST;
#define CbNewADRLIST(centries) (offsetof(ADRLIST, aEntries) + (centries) * sizeof(ADRENTRY))
#define SizedADRLIST(centries, name)                                                                         \
    struct _ADRLIST_##name {                                                                                 \
        ULONG cEntries;                                                                                      \
        ADRENTRY aEntries[centries];                                                                         \
    } name

// Declared ahead because the AND, OR, NOT, sub-object and comment forms refer to further
// restrictions, which makes a condition a tree.
typedef struct _SRestriction* LPSRestriction;

// lpRes points to cRes restrictions lying one after another, not to an array of pointers.
typedef struct _SAndRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
} SAndRestriction;
typedef struct _SOrRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
} SOrRestriction;
typedef struct _SNotRestriction {
    // Takes the place of cRes, so lpRes is at the same offset as in the AND and OR forms.
    ULONG ulReserved;
    LPSRestriction lpRes;
} SNotRestriction;
typedef struct _SContentRestriction {
    ULONG ulFuzzyLevel;
    // The property that is examined; lpProp carries its own tag along with the text or bytes to
    // look for.
    ULONG ulPropTag;
    LPSPropValue lpProp;
} SContentRestriction;
typedef struct _SBitMaskRestriction {
    ULONG relBMR;
    ULONG ulPropTag;
    ULONG ulMask;
} SBitMaskRestriction;
typedef struct _SPropertyRestriction {
    ULONG relop;
    ULONG ulPropTag;
    LPSPropValue lpProp;
} SPropertyRestriction;
typedef struct _SComparePropsRestriction {
    ULONG relop;
    ULONG ulPropTag1;
    ULONG ulPropTag2;
} SComparePropsRestriction;
typedef struct _SSizeRestriction {
    ULONG relop;
    ULONG ulPropTag;
    ULONG cb;
} SSizeRestriction;
typedef struct _SExistRestriction {
    ULONG ulReserved1;
    ULONG ulPropTag;
    ULONG ulReserved2;
} SExistRestriction;
typedef struct _SSubRestriction {
    // Names the recipients or the attachments of a message; lpRes is then tested against those
    // instead of the message itself.
    ULONG ulSubObject;
    LPSRestriction lpRes;
} SSubRestriction;
typedef struct _SCommentRestriction {
    // Counts the properties at lpProp. They only accompany the condition, and the match depends on
    // lpRes alone.
    ULONG cValues;
    LPSRestriction lpRes;
    LPSPropValue lpProp;
} SCommentRestriction;

typedef struct _SRestriction {
    // One of the RES_ values; it tells which member of res is valid. For RES_PROPERTY that is
    // resProperty, with relop at offset 4, the tag at 8 and the value pointer at 12.
    ULONG rt;
    union {
        SComparePropsRestriction resCompareProps;
        SAndRestriction resAnd;
        SOrRestriction resOr;
        SNotRestriction resNot;
        SContentRestriction resContent;
        SPropertyRestriction resProperty;
        SBitMaskRestriction resBitMask;
        SSizeRestriction resSize;
        SExistRestriction resExist;
        SSubRestriction resSub;
        SCommentRestriction resComment;
    } res;
} SRestriction;

typedef struct _SSortOrder {
    ULONG ulPropTag;
    ULONG ulOrder;
} SSortOrder, *LPSSortOrder;

typedef struct _SSortOrderSet {
    // The first cCategories of the cSorts columns group the rows, and the first cExpanded of those
    // groups start open, so the counts must not grow from one to the next.
    ULONG cSorts;
    ULONG cCategories;
    ULONG cExpanded;
    SSortOrder aSort[MAPI_DIM];
} SSortOrderSet, *LPSSortOrderSet;
#define CbNewSSortOrderSet(csort) (offsetof(SSortOrderSet, aSort) + (csort) * sizeof(SSortOrder))

typedef struct _MAPINAMEID {
    // The property set. The same number or name in another set is a different property.
    LPGUID lpguid;
    ULONG ulKind;
    union {
        LONG lID;
        // Wide text whatever the string flags are, unlike the 8-bit strings used elsewhere here.
        LPWSTR lpwstrName;
    } Kind;
} MAPINAMEID, *LPMAPINAMEID;

typedef struct _MAPIERROR {
    ULONG ulVersion;
    LPSTR lpszError;
    LPSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
} MAPIERROR, *LPMAPIERROR;

typedef struct _MAPIINIT_0 {
    ULONG ulVersion;
    ULONG ulFlags;
} MAPIINIT_0, *LPMAPIINIT_0;
typedef MAPIINIT_0 MAPIINIT;
typedef MAPIINIT* LPMAPIINIT;

// Notifications are not delivered by this provider; the type exists for the Advise/NotifyNewMail slots.
typedef struct _NOTIFICATION NOTIFICATION, *LPNOTIFICATION;
// Incomplete type: enough for the pointer in IAddrBook::Address, but no member can be reached.
typedef struct _ADRPARM ADRPARM, *LPADRPARM;

// Both callback types fix the calling convention, so a handler must be declared STDMETHODCALLTYPE
// too or the stack is left unbalanced.
typedef void(STDMETHODCALLTYPE* LPFNDISMISS)(ULONG_PTR ulUIParam, LPVOID lpvContext);
typedef SCODE(STDMETHODCALLTYPE* LPFNBUTTON)(ULONG_PTR ulUIParam, LPVOID lpvContext, ULONG cbEntryID,
                                             LPENTRYID lpSelection, ULONG ulFlags);

// Layout checks against the 32-bit ABI.
static_assert(sizeof(SPropValue) == 16 && sizeof(__UPV) == 8);
// These checks make a build with 64-bit pointers or other packing fail instead of exchanging
// wrongly laid out structures with the other side.
static_assert(offsetof(SPropValue, ulPropTag) == 0 && offsetof(SPropValue, dwAlignPad) == 4);
static_assert(offsetof(SPropValue, Value) == 8);
static_assert(sizeof(SBinary) == 8 && offsetof(SBinary, cb) == 0 && offsetof(SBinary, lpb) == 4);
static_assert(sizeof(SBinaryArray) == 8 && offsetof(SBinaryArray, lpbin) == 4);
static_assert(sizeof(SLPSTRArray) == 8 && offsetof(SLPSTRArray, lppszA) == 4);
static_assert(sizeof(SLongArray) == 8 && sizeof(SDateTimeArray) == 8 && sizeof(SWStringArray) == 8);
static_assert(offsetof(SPropTagArray, aulPropTag) == 4 && CbNewSPropTagArray(3) == 16);
static_assert(sizeof(SPropProblem) == 12 && offsetof(SPropProblem, ulPropTag) == 4);
static_assert(offsetof(SPropProblem, scode) == 8 && offsetof(SPropProblemArray, aProblem) == 4);
static_assert(CbNewSPropProblemArray(2) == 28);
static_assert(sizeof(SRow) == 12 && offsetof(SRow, cValues) == 4 && offsetof(SRow, lpProps) == 8);
static_assert(offsetof(SRowSet, aRow) == 4 && CbNewSRowSet(2) == 28);
static_assert(sizeof(ADRENTRY) == 12 && offsetof(ADRENTRY, cValues) == 4);
static_assert(offsetof(ADRENTRY, rgPropVals) == 8 && offsetof(ADRLIST, aEntries) == 4);
static_assert(CbNewADRLIST(1) == 16);
// 4 bytes for rt plus the largest members of the union, which have three 4-byte fields, give 16.
static_assert(sizeof(SRestriction) == 16 && offsetof(SRestriction, res) == 4);
static_assert(offsetof(SRestriction, res.resAnd.cRes) == 4 && offsetof(SRestriction, res.resAnd.lpRes) == 8);
static_assert(offsetof(SRestriction, res.resNot.lpRes) == 8);
static_assert(offsetof(SRestriction, res.resProperty.relop) == 4);
static_assert(offsetof(SRestriction, res.resProperty.ulPropTag) == 8);
static_assert(offsetof(SRestriction, res.resProperty.lpProp) == 12);
static_assert(offsetof(SRestriction, res.resContent.ulFuzzyLevel) == 4);
static_assert(offsetof(SRestriction, res.resContent.lpProp) == 12);
static_assert(offsetof(SRestriction, res.resCompareProps.ulPropTag2) == 12);
static_assert(offsetof(SRestriction, res.resBitMask.ulMask) == 12);
static_assert(offsetof(SRestriction, res.resSize.cb) == 12);
static_assert(offsetof(SRestriction, res.resExist.ulPropTag) == 8);
static_assert(offsetof(SRestriction, res.resExist.ulReserved2) == 12);
static_assert(offsetof(SRestriction, res.resSub.lpRes) == 8);
static_assert(sizeof(MAPINAMEID) == 12 && offsetof(MAPINAMEID, ulKind) == 4 &&
              offsetof(MAPINAMEID, Kind) == 8);
static_assert(sizeof(MAPIINIT_0) == 8 && offsetof(MAPIINIT_0, ulFlags) == 4);
static_assert(offsetof(ENTRYID, ab) == 4 && CbNewENTRYID(16) == 20);
static_assert(sizeof(MAPIUID) == 16 && sizeof(SSortOrder) == 8 && offsetof(SSortOrderSet, aSort) == 12);
static_assert(sizeof(MAPIERROR) == 20 && offsetof(MAPIERROR, ulContext) == 16);
// Worked values for the tag macros, so that swapped arguments or a wrong shift stop the build.
static_assert(PROP_TAG(PT_STRING8, 0x3001) == 0x3001001E && PROP_TYPE(0x3001001E) == PT_STRING8);
static_assert(PROP_ID(0x3001001E) == 0x3001 && CHANGE_PROP_TYPE(0x3001001E, PT_ERROR) == 0x3001000A);
static_assert(PT_MV_STRING8 == 0x101E);
