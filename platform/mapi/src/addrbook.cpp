// IAddrBook: one-off entry ids; no directories of its own.
#include <cstring>

#include "alloc.h"
#include "objects.h"
#include "propobject.h"

namespace kqmapi::detail {
namespace {

// The one-off provider's uid at the start of every one-off entry id (after the four flag bytes).
const BYTE kOneOffUid[16] = {'K', 'Q', 'M', 'A', 'P', 'I', ' ', 'o', 'n', 'e', '-', 'o', 'f', 'f', 0, 1};

// Answers address book calls for a provider without directories: the work it does is comparing
// entry ids and building one-off ids, and its other address book methods answer that they are not
// supported. A one-off id carries name, address type and address inside itself, so CreateOneOff
// stores nothing in the object and needs no lookup. The overrides at the end feed PropObject's
// property handling with a read-only object that belongs to no store and has one computed
// property.
class AddressBookObject final : public PropObject<IAddrBook> {
public:
    AddressBookObject() : PropObject("IAddrBook") {}

    STDMETHODIMP OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN* lppUnk) override try {
        // Cleared before KQ_CALL, because an injected failure answers from there and must leave
        // the output null.
        if (lppUnk)
            *lppUnk = nullptr;
        KQ_CALL(nullptr, "OpenEntry");
        return MAPI_E_NO_SUPPORT;
    }
    KQ_GUARD
    STDMETHODIMP CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG,
                                 ULONG* lpulResult) override try {
        KQ_CALL(nullptr, "CompareEntryIDs");
        // The flags argument is ignored; ids and result pointer go to compareEntryIds as they
        // came.
        return kqCall.done(compareEntryIds(cb1, id1, cb2, id2, lpulResult));
    }
    KQ_GUARD
    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override
        KQ_NO_SUPPORT(nullptr, "Advise");
    STDMETHODIMP Unadvise(ULONG_PTR) override KQ_NO_SUPPORT(nullptr, "Unadvise");

    // The id holds the flags, the one-off uid, a version word, a flags word, then name, address type and
    // address as zero-terminated 8-bit texts. Name, address type and address must be given, the address
    // type not empty.
    STDMETHODIMP CreateOneOff(LPSTR lpszName, LPSTR lpszAdrType, LPSTR lpszAddress, ULONG ulFlags,
                              ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override try {
        if (lpcbEntryID)
            *lpcbEntryID = 0;
        if (lppEntryID)
            *lppEntryID = nullptr;
        KQ_CALL(nullptr, "CreateOneOff");
        // The address type's first character is read last, after the null tests have
        // short-circuited. An empty name or address passes and adds just its terminating zero to
        // the id.
        if (!lpcbEntryID || !lppEntryID || !lpszName || !lpszAdrType || !lpszAddress || !*lpszAdrType)
            return MAPI_E_INVALID_PARAMETER;
        // The id is gathered in a vector first, so the MAPI block can be allocated once at its
        // exact size and an exception while it grows leaves no block behind.
        Binary id(4, 0);
        id.insert(id.end(), kOneOffUid, kOneOffUid + 16);
        WORD version = 0, flags = (ulFlags & MAPI_SEND_NO_RICH_INFO) ? 0x8000 : 0;
        id.insert(id.end(), reinterpret_cast<BYTE*>(&version), reinterpret_cast<BYTE*>(&version) + 2);
        // Both words are copied in the machine's byte order: on a little-endian host 0x8000
        // becomes the bytes 00 80.
        id.insert(id.end(), reinterpret_cast<BYTE*>(&flags), reinterpret_cast<BYTE*>(&flags) + 2);
        // The + 1 takes in each terminator, which is what separates the texts. "Ann", "SMTP" and
        // "a@b" give 24 bytes of header plus 4 + 5 + 4, so 37 in all.
        for (LPSTR text : {lpszName, lpszAdrType, lpszAddress})
            id.insert(id.end(), text, text + std::strlen(text) + 1);
        void* block = nullptr;
        // On failure the outputs keep the zero and null set at the start; on success the caller
        // owns the block and releases it with MAPIFreeBuffer.
        if (allocBuffer(static_cast<ULONG>(id.size()), &block) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        std::memcpy(block, id.data(), id.size());
        *lpcbEntryID = static_cast<ULONG>(id.size());
        *lppEntryID = static_cast<LPENTRYID>(block);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override
        KQ_NO_SUPPORT(nullptr, "NewEntry");
    STDMETHODIMP ResolveName(ULONG_PTR, ULONG, LPSTR, LPADRLIST) override
        KQ_NO_SUPPORT(nullptr, "ResolveName");
    STDMETHODIMP Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override KQ_NO_SUPPORT(nullptr, "Address");
    STDMETHODIMP Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPSTR,
                         ULONG) override KQ_NO_SUPPORT(nullptr, "Details");
    STDMETHODIMP RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override KQ_NO_SUPPORT(nullptr, "RecipOptions");
    STDMETHODIMP QueryDefaultRecipOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override
        KQ_NO_SUPPORT(nullptr, "QueryDefaultRecipOpt");
    STDMETHODIMP GetPAB(ULONG*, LPENTRYID*) override KQ_NO_SUPPORT(nullptr, "GetPAB");
    STDMETHODIMP SetPAB(ULONG, LPENTRYID) override KQ_NO_SUPPORT(nullptr, "SetPAB");
    STDMETHODIMP GetDefaultDir(ULONG*, LPENTRYID*) override KQ_NO_SUPPORT(nullptr, "GetDefaultDir");
    STDMETHODIMP SetDefaultDir(ULONG, LPENTRYID) override KQ_NO_SUPPORT(nullptr, "SetDefaultDir");
    STDMETHODIMP GetSearchPath(ULONG, LPSRowSet*) override KQ_NO_SUPPORT(nullptr, "GetSearchPath");
    STDMETHODIMP SetSearchPath(ULONG, LPSRowSet) override KQ_NO_SUPPORT(nullptr, "SetSearchPath");
    STDMETHODIMP PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override
        KQ_NO_SUPPORT(nullptr, "PrepareRecips");

protected:
    bool supports(REFIID riid) const override {
        // IMAPIProp is accepted too because IAddrBook derives from it.
        return IsEqualIID(riid, IID_IAddrBook) || IsEqualIID(riid, IID_IMAPIProp);
    }
    const PropMap& stored() const override { return props_; }
    PropMap& storedForWrite() override { return props_; }
    void computed(PropMap& out) const override {
        putProp(out, Prop(PR_OBJECT_TYPE, static_cast<long long>(MAPI_ADDRBOOK)));
    }
    // Compares only the id half of the tag, so a request with another property type still matches.
    // Keep this in step with computed().
    bool isComputed(ULONG tag) const override { return PROP_ID(tag) == PROP_ID(PR_OBJECT_TYPE); }
    bool canWrite() const override { return false; }
    void changed() override {}
    // Matches canWrite(): there is no saved state to commit to.
    HRESULT commit(ULONG) override { return MAPI_E_NO_ACCESS; }
    // Null because no store stands behind this object to hold named-property mappings.
    StoreNode* nameStore() const override { return nullptr; }

private:
    PropMap props_;
};

} // namespace

// Each call makes a separate object and keeps no pointer to it.
IAddrBook* newAddressBookObject() {
    return new AddressBookObject();
}

} // namespace kqmapi::detail
