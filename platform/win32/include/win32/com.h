// GUIDs and the base COM interfaces, laid out as the platform's stdcall vtables.
#pragma once

#include <cstddef>

#include "win32/datetime.h"
#include "win32/errors.h"
#include "win32/types.h"

// Defines the 16-byte GUID with its comparisons, and the stream interfaces with the flags and
// STATSTG record their calls take. A GUID names an interface in QueryInterface; ISequentialStream
// extends IUnknown and IStream extends that, so one vtable pointer serves the whole chain. The
// order in which methods are declared is their order in the vtable, so moving or inserting one
// breaks callers built against the old order. The assertions at the end stop the build when a
// record's layout shifts.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Comparing raw bytes works because the structure has no padding: 4 + 2 + 2 + 8 = 16, which is
// asserted below.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
    return !IsEqualGUID(a, b);
}

// DEFINE_GUID declares a GUID; in the one translation unit that defines INITGUID first it also defines it.
#ifdef INITGUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                         \
    extern "C" const GUID name;                                                                              \
    extern "C" const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
// The numbers are dropped here, so a unit that uses the name links only if some object defines it.
// The choice is made when this header is first read; defining INITGUID after that changes nothing,
// because of the include guard.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) extern "C" const GUID name
#endif

extern "C" const IID IID_IUnknown;
extern "C" const IID IID_ISequentialStream;
extern "C" const IID IID_IStream;

// There is no virtual destructor, since it would add vtable entries that COM does not have.
// Objects end through Release, not through delete on an interface pointer.
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;

typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;

// The nonzero values are separate bits and can be combined, unlike STREAM_SEEK, whose values
// exclude one another.
typedef enum tagSTGC {
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
    STGC_CONSOLIDATE = 8
} STGC;

typedef enum tagLOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 } LOCKTYPE;

typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;

typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;

#define STGM_DIRECT 0x00000000L
// Being zero, this cannot be tested with a bitwise and; look at the access bits and compare them
// with 0.
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
// The sharing modes are values of one field, not independent flags: 0x30 contains the bits of both
// 0x20 and 0x10. Mask with 0x70 and compare the result.
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STGM_TRANSACTED 0x00010000L

// Whoever calls Stat owns pwcsName and releases it with CoTaskMemFree.
typedef struct tagSTATSTG {
    LPOLESTR pwcsName; // CoTaskMemAlloc'ed, or null with STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

struct ISequentialStream : public IUnknown {
    // A successful call may deliver fewer than cb bytes at the end of the stream, so go by pcbRead
    // and not by the result code alone.
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};

struct IStream : public ISequentialStream {
    // The offset is signed for STREAM_SEEK_CUR and STREAM_SEEK_END. A move of 0 from
    // STREAM_SEEK_CUR reports the current position without changing it.
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
    STDMETHOD(CopyTo)
    (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
    STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
    STDMETHOD(Clone)(IStream** ppstm) PURE;
};
typedef IStream* LPSTREAM;

static_assert(sizeof(GUID) == 16);
static_assert(offsetof(GUID, Data1) == 0 && offsetof(GUID, Data2) == 4);
static_assert(offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8);
// The two 4-byte fields before cbSize put it at 8 whether the compiler aligns 64-bit members to 4
// or to 8 bytes, so the layout agrees under both rules.
static_assert(sizeof(STATSTG) == 72);
static_assert(offsetof(STATSTG, type) == 4 && offsetof(STATSTG, cbSize) == 8);
static_assert(offsetof(STATSTG, mtime) == 16 && offsetof(STATSTG, ctime) == 24);
static_assert(offsetof(STATSTG, atime) == 32 && offsetof(STATSTG, grfMode) == 40);
static_assert(offsetof(STATSTG, grfLocksSupported) == 44 && offsetof(STATSTG, clsid) == 48);
static_assert(offsetof(STATSTG, grfStateBits) == 64 && offsetof(STATSTG, reserved) == 68);
// An interface holds its vtable pointer and nothing else; a data member or a second base with
// virtual methods would fail here.
static_assert(sizeof(IUnknown) == sizeof(void*) && sizeof(IStream) == sizeof(void*));
