// The IMAPIProp slots shared by stores, folders and messages; each object says where its values live,
// which are computed, whether it may be written and what SaveChanges does.
#pragma once

#include <optional>
#include <set>

#include "com.h"
#include "model.h"
#include "names.h"
#include "stream.h"

namespace kqmapi::detail {

// The values of an object that writes them into the store at once (a folder, the store): the values as
// they were before a write are put back when the write fails to reach the store.
class UndoableProps {
public:
    explicit UndoableProps(PropMap& props) : props_(props) {}
    // Only the first write since the last save takes the copy, so several writes followed by one
    // save are undone together.
    PropMap& forWrite() {
        if (!before_)
            before_ = props_;
        return props_;
    }
    template <class Save> void save(Save&& saveFn) {
        try {
            saveFn();
        } catch (...) {
            // Empty when save runs without a write before it, as after a SetProps whose values
            // were all refused; there is then nothing to put back.
            if (before_)
                props_ = std::move(*before_);
            // Moving from the optional leaves it engaged, so without this reset the next forWrite
            // would take no new copy and a later undo would restore a moved-from map.
            before_.reset();
            throw;
        }
        before_.reset();
    }

private:
    PropMap& props_;
    std::optional<PropMap> before_;
};

// Implements the property calls once, on top of a few hooks. Reads look in stored() first and then
// in the computed values; writes check usable() and canWrite(), refuse computed tags, change the
// map from storedForWrite() and finish with changed(), where the derived object decides what
// happens to the new values. SaveChanges only forwards to commit(). Output pointers are cleared
// before anything else, so a call that fails early leaves no stale pointer with the caller.
template <class Iface> class PropObject : public ComObject<Iface> {
public:
    using ComObject<Iface>::ComObject;

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override
        KQ_NO_SUPPORT("IMAPIProp", "GetLastError");

    STDMETHODIMP SaveChanges(ULONG ulFlags) override try {
        KQ_CALL("IMAPIProp", "SaveChanges");
        return kqCall.done(commit(ulFlags));
    }
    KQ_GUARD

    STDMETHODIMP GetProps(LPSPropTagArray lpPropTagArray, ULONG, ULONG* lpcValues,
                          LPSPropValue* lppPropArray) override try {
        if (lpcValues)
            *lpcValues = 0;
        if (lppPropArray)
            *lppPropArray = nullptr;
        KQ_CALL("IMAPIProp", "GetProps");
        // A null tag array asks for every property, but an array with no tags is an error.
        if (!lpcValues || !lppPropArray || (lpPropTagArray && lpPropTagArray->cValues == 0))
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        // The computed values are worked out only when a tag asks for a computed one the object does not
        // store.
        std::optional<PropMap> scratch;
        // Set at the first need and reused for later tags, so the computed values are made at most
        // once per call. It may point into scratch, which therefore has to outlive the building of
        // the result.
        const PropMap* extra = nullptr;
        auto computedProps = [&]() -> const PropMap& {
            if (!extra)
                extra = &computedValues(scratch);
            return *extra;
        };
        auto lookup = [&](ULONG tag) -> const Prop* {
            // A stored value hides a computed one with the same tag.
            if (const Prop* prop = findProp(stored(), tag))
                return prop;
            return isComputed(tag) ? findProp(computedProps(), tag) : nullptr;
        };
        // Declared outside the condition because the span below only refers to it and is read
        // until the result is built.
        std::vector<ULONG> everyTag;
        if (!lpPropTagArray)
            everyTag = allTags(computedProps());
        const auto tags = lpPropTagArray ? tagSpan(*lpPropTagArray) : std::span<const ULONG>(everyTag);
        return kqCall.done(buildValueArray(tags, lookup, lpcValues, lppPropArray));
    }
    KQ_GUARD

    STDMETHODIMP GetPropList(ULONG, LPSPropTagArray* lppPropTagArray) override try {
        if (lppPropTagArray)
            *lppPropTagArray = nullptr;
        KQ_CALL("IMAPIProp", "GetPropList");
        if (!lppPropTagArray)
            return MAPI_E_INVALID_PARAMETER;
        std::optional<PropMap> scratch;
        return kqCall.done(buildTagArray(allTags(computedValues(scratch)), lppPropTagArray));
    }
    KQ_GUARD

    STDMETHODIMP OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG, ULONG ulFlags, LPUNKNOWN* lppUnk) override
        try {
        if (lppUnk)
            *lppUnk = nullptr;
        KQ_CALL("IMAPIProp", "OpenProperty");
        if (!lppUnk || !lpiid)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        ULONG type = PROP_TYPE(ulPropTag);
        // Tested before the interface, so an object property answers MAPI_E_NO_SUPPORT whichever
        // interface was asked for.
        if (type == PT_OBJECT)
            return MAPI_E_NO_SUPPORT;
        if (!IsEqualIID(*lpiid, IID_IStream) && !IsEqualIID(*lpiid, IID_ISequentialStream))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        if (type != PT_STRING8 && type != PT_UNICODE && type != PT_BINARY)
            return MAPI_E_INVALID_TYPE;
        bool modify = (ulFlags & MAPI_MODIFY) != 0;
        if (modify && !canWrite())
            return MAPI_E_NO_ACCESS;
        // With MAPI_CREATE the stream starts empty: what the property held is discarded.
        const bool create = modify && (ulFlags & MAPI_CREATE);
        // MAPI_CREATE counts only together with MAPI_MODIFY; alone it is ignored and a missing
        // property answers MAPI_E_NOT_FOUND. Creating leaves the stored value in place until the
        // stream commits.
        const Prop* prop = create ? nullptr : findProp(stored(), ulPropTag);
        if (!prop && !create)
            return MAPI_E_NOT_FOUND;
        Stream::CommitFn commitFn;
        // A stream opened for reading gets an empty function. For a writable one, the property
        // changes only when this runs, through the same storedForWrite() and changed() pair that
        // SetProps uses.
        if (modify)
            commitFn = [this, ulPropTag](const Binary& data) -> HRESULT {
                putProp(storedForWrite(), propFromStream(ulPropTag, data));
                changed();
                return S_OK;
            };
        auto* stream = new Stream(prop ? streamBytes(*prop) : Binary(), std::move(commitFn),
                                  [this] { this->releaseRef(); });
        // Pairs with the releaseRef callback given to the stream. Both callbacks hold a bare this,
        // so without the reference the object could be gone while the stream is still open. It is
        // taken after the stream exists, so a failed allocation leaves no reference behind.
        this->retain(); // the stream holds its property's object
        *lppUnk = stream;
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override
        try {
        if (lppProblems)
            *lppProblems = nullptr;
        KQ_CALL("IMAPIProp", "SetProps");
        if (cValues && !lpPropArray)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!canWrite())
            return MAPI_E_NO_ACCESS;
        std::vector<SPropProblem> problems;
        PropMap* props = nullptr; // asked for at the first value written: a folder then keeps a copy to undo
        for (ULONG i = 0; i < cValues; ++i) {
            const SPropValue& value = lpPropArray[i];
            ULONG type = PROP_TYPE(value.ulPropTag);
            // Skipped without a problem entry, so an array from GetProps, where MAPI marks a
            // missing value with PT_ERROR, can be passed back as it is.
            if (type == PT_ERROR || type == PT_NULL)
                continue;
            std::optional<Prop> prop;
            SCODE sc = isComputed(value.ulPropTag) ? MAPI_E_COMPUTED : propFromValue(value, prop);
            if (sc != S_OK) {
                // A refused value does not stop the others. If the second of three is computed,
                // the problem list names index 1 and the first and third are still written.
                problems.push_back({i, value.ulPropTag, sc});
                continue;
            }
            // One map serves the rest of the loop. It is keyed by property id alone, so a value
            // replaces one stored under another type, and the last of several with the same id
            // wins.
            if (!props)
                props = &storedForWrite();
            // Moved straight into its place, as putProp would with one move more.
            props->insert_or_assign(PROP_ID(prop->tag), std::move(*prop));
        }
        // Called even when no value was written, so an override can't assume that storedForWrite()
        // came first.
        changed();
        return kqCall.done(buildProblems(problems, lppProblems));
    }
    KQ_GUARD

    STDMETHODIMP DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override try {
        if (lppProblems)
            *lppProblems = nullptr;
        KQ_CALL("IMAPIProp", "DeleteProps");
        if (!lpPropTagArray)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!canWrite())
            return MAPI_E_NO_ACCESS;
        std::vector<SPropProblem> problems;
        for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
            ULONG tag = lpPropTagArray->aulPropTag[i];
            if (isComputed(tag)) {
                problems.push_back({i, tag, MAPI_E_COMPUTED});
                continue;
            }
            // Only the id counts, so the type in the tag does not matter, and deleting an absent
            // property is no problem. The hook is called once per tag and has to bear repetition,
            // as UndoableProps::forWrite does by copying only once.
            storedForWrite().erase(PROP_ID(tag));
        }
        changed();
        return kqCall.done(buildProblems(problems, lppProblems));
    }
    KQ_GUARD

    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override KQ_NO_SUPPORT("IMAPIProp", "CopyTo");
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override KQ_NO_SUPPORT("IMAPIProp", "CopyProps");

    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG,
                                 ULONG* lpcPropNames, LPMAPINAMEID** lpppPropNames) override try {
        if (lpcPropNames)
            *lpcPropNames = 0;
        if (lpppPropNames)
            *lpppPropNames = nullptr;
        KQ_CALL("IMAPIProp", "GetNamesFromIDs");
        StoreNode* store = nameStore();
        // An object with no store behind it has no name map, and so no named properties.
        if (!store)
            return MAPI_E_NO_SUPPORT;
        return kqCall.done(namesFromIds(*store, lppPropTags, lpPropSetGuid, lpcPropNames, lpppPropNames));
    }
    KQ_GUARD

    STDMETHODIMP GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                                 LPSPropTagArray* lppPropTags) override try {
        if (lppPropTags)
            *lppPropTags = nullptr;
        KQ_CALL("IMAPIProp", "GetIDsFromNames");
        StoreNode* store = nameStore();
        if (!store)
            return MAPI_E_NO_SUPPORT;
        return kqCall.done(idsFromNames(*store, cPropNames, lppPropNames, ulFlags, lppPropTags));
    }
    KQ_GUARD

protected:
    virtual const PropMap& stored() const = 0;
    virtual PropMap& storedForWrite() = 0;
    virtual void computed(PropMap& out) const = 0;
    // The computed values, made into `scratch` or kept by the object until it changes.
    virtual const PropMap& computedValues(std::optional<PropMap>& scratch) const {
        // emplace starts from an empty map, whatever scratch held. The reference returned lives
        // only as long as the caller's scratch, unless an override returns a map of its own.
        computed(scratch.emplace());
        return *scratch;
    }
    // Has to claim every tag that computed() puts out: GetProps looks there only for claimed tags,
    // so an unclaimed one would be listed and then not found. It also decides what SetProps and
    // DeleteProps refuse.
    virtual bool isComputed(ULONG tag) const = 0;
    virtual bool canWrite() const = 0;
    virtual void changed() = 0; // after SetProps, DeleteProps or a stream commit
    virtual HRESULT commit(ULONG ulFlags) = 0;
    virtual StoreNode* nameStore() const = 0;
    // Lets an object refuse work before its values are touched; a failing code is returned to the
    // caller unchanged.
    virtual HRESULT usable() const { return S_OK; }

private:
    // Lists each property id once, stored ones first. When both maps hold an id under different
    // types, the stored tag is listed, in line with the lookup order in GetProps.
    std::vector<ULONG> allTags(const PropMap& extra) const {
        std::set<ULONG> ids;
        std::vector<ULONG> tags;
        for (const PropMap* map : {&stored(), &extra})
            for (const auto& [id, prop] : *map)
                if (ids.insert(id).second)
                    tags.push_back(prop.tag);
        return tags;
    }
};

} // namespace kqmapi::detail
