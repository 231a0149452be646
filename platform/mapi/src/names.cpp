// Named properties. PS_MAPI names by id are the standard property ids themselves; every other name gets
// a store-wide id from 0x8000 when it is first mapped with MAPI_CREATE.
#include "names.h"

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "calls.h"

namespace kqmapi::detail {
// Translates between property names and property ids, in both directions, over the name map of one
// store. Names are first checked and copied, then looked up or, with MAPI_CREATE, mapped inside
// one store change that is committed before any tag is returned. The way back reads the same map
// and packs the names into a single MAPI buffer. Both directions keep the caller's positions: an
// entry that can't be resolved gets a placeholder and turns the result into MAPI_W_ERRORS_RETURNED
// instead of failing the call.
HRESULT idsFromNames(StoreNode& store, ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                     LPSPropTagArray* lppPropTags) {
    if (!lppPropTags)
        return MAPI_E_INVALID_PARAMETER;
    *lppPropTags = nullptr;
    std::vector<ULONG> tags;
    if (cPropNames == 0 || !lppPropNames) {
        // Every mapped name of the store.
        for (ULONG id : store.names.ids())
            tags.push_back(PROP_TAG(PT_UNSPECIFIED, id));
        return buildTagArray(tags, lppPropTags);
    }
    // All names are checked and copied before the first is mapped, so a malformed one at the end
    // of the list returns without having changed the store.
    std::vector<PropertyName> keys;
    for (ULONG i = 0; i < cPropNames; ++i) {
        const MAPINAMEID* name = lppPropNames[i];
        if (!name || !name->lpguid || (name->ulKind != MNID_ID && name->ulKind != MNID_STRING))
            return MAPI_E_INVALID_PARAMETER;
        if (name->ulKind == MNID_STRING && !name->Kind.lpwstrName)
            return MAPI_E_INVALID_PARAMETER;
        // Kind is a union, so only the member that ulKind selects is read; the other half of the
        // key stays 0 or empty.
        keys.push_back({*name->lpguid, name->ulKind, name->ulKind == MNID_ID ? name->Kind.lID : 0,
                        name->ulKind == MNID_STRING ? wideText(name->Kind.lpwstrName) : std::u16string()});
    }
    // Only mapping a new name changes the store; names it knows are answered without a transaction.
    std::optional<StoreChange> change;
    if ((ulFlags & MAPI_CREATE) && std::any_of(keys.begin(), keys.end(), [&](const PropertyName& key) {
            return !IsEqualGUID(key.set, PS_MAPI) && !store.names.find(key);
        }))
        change.emplace(store);
    bool errors = false;
    for (ULONG i = 0; i < cPropNames; ++i) {
        const PropertyName& key = keys[i];
        std::optional<ULONG> id;
        if (!nameRefused(key.set, key.kind, key.lid, key.name, i)) {
            // A PS_MAPI name resolves only by number and below 0x8000: lid 0x0037 gives id 0x0037
            // and tag 0x00370000. A string name or a larger number stays unresolved, even with
            // MAPI_CREATE.
            if (IsEqualGUID(key.set, PS_MAPI)) {
                if (key.kind == MNID_ID && key.lid >= 0 && key.lid < 0x8000)
                    id = static_cast<ULONG>(key.lid);
            } else {
                id = (ulFlags & MAPI_CREATE) ? store.names.create(key) : store.names.find(key);
            }
        }
        if (id) {
            tags.push_back(PROP_TAG(PT_UNSPECIFIED, *id));
        } else {
            // The placeholder keeps tag i belonging to name i. If the first of two names has id
            // 0x8000 and the second is unknown, the tags are 0x80000000 and 0x0000000A.
            tags.push_back(PROP_TAG(PT_ERROR, PROP_ID_NULL));
            errors = true;
        }
    }
    // Committing comes before the array is built: if it throws, the caller holds no ids that the
    // store did not keep.
    if (change)
        change->done();
    if (HRESULT hr = buildTagArray(tags, lppPropTags); hr != S_OK)
        return hr;
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

HRESULT namesFromIds(const StoreNode& store, LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid,
                     ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) {
    if (!lppPropTags || !lpcPropNames || !lpppPropNames)
        return MAPI_E_INVALID_PARAMETER;
    *lpcPropNames = 0;
    *lpppPropNames = nullptr;
    std::vector<ULONG> ids;
    // Remembered now because *lppPropTags is both input and output: null asks for every name, and
    // the tags found are then returned through it. The property set filter applies only in that
    // case.
    bool allNames = *lppPropTags == nullptr;
    if (allNames) {
        for (ULONG id : store.names.ids()) {
            // No null check is needed, as the id was just listed by the same map.
            const PropertyName* name = store.names.nameOf(id);
            if (!lpPropSetGuid || IsEqualGUID(name->set, *lpPropSetGuid))
                ids.push_back(id);
        }
    } else {
        for (ULONG i = 0; i < (*lppPropTags)->cValues; ++i)
            ids.push_back(PROP_ID((*lppPropTags)->aulPropTag[i]));
    }
    void* block = nullptr;
    // At least one slot is requested, so an empty result still returns a real buffer. Entries,
    // GUIDs and strings are chained to this block with allocMore, so the caller frees everything
    // with one call.
    if (allocBuffer(static_cast<ULONG>(std::max<std::size_t>(ids.size(), 1) * sizeof(LPMAPINAMEID)),
                    &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    BufferGuard guard(block);
    auto* names = static_cast<LPMAPINAMEID*>(block);
    bool errors = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        names[i] = nullptr;
        const PropertyName* name = store.names.nameOf(ids[i]);
        // An id without a name keeps its slot as a null pointer, so names[i] still answers ids[i].
        if (!name) {
            errors = true;
            continue;
        }
        void* entry = nullptr;
        void* guid = nullptr;
        if (allocMore(sizeof(MAPINAMEID), block, &entry) != S_OK ||
            allocMore(sizeof(GUID), block, &guid) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        auto* out = static_cast<LPMAPINAMEID>(entry);
        std::memcpy(guid, &name->set, sizeof(GUID));
        out->lpguid = static_cast<LPGUID>(guid);
        out->ulKind = name->kind;
        if (name->kind == MNID_ID) {
            out->Kind.lID = name->lid;
        } else if (copyWide(name->name, block, &out->Kind.lpwstrName) != S_OK) {
            return MAPI_E_NOT_ENOUGH_MEMORY;
        }
        names[i] = out;
    }
    if (allNames) {
        // Built from the filtered ids, in the same order as the names array, so both outputs run
        // in parallel.
        std::vector<ULONG> tags;
        for (ULONG id : ids)
            tags.push_back(PROP_TAG(PT_UNSPECIFIED, id));
        if (buildTagArray(tags, lppPropTags) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *lpcPropNames = static_cast<ULONG>(ids.size());
    *lpppPropNames = static_cast<LPMAPINAMEID*>(guard.release());
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

} // namespace kqmapi::detail
