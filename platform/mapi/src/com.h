// The COM frame of every provider object: reference counting, QueryInterface by the IIDs the object
// supports, and the call record each method opens first.
#pragma once

#include "calls.h"
#include "kqmapi.h"

namespace kqmapi::detail {

// Opens the call record of a method of this object's interface.
#define KQ_CALL(declaring, method) KQ_OPEN_CALL(this->interfaceName(), declaring, method)

// The body of a slot this provider does not support.
#define KQ_NO_SUPPORT(declaring, method)                                                                     \
    try {                                                                                                    \
        KQ_CALL(declaring, method);                                                                          \
        return MAPI_E_NO_SUPPORT;                                                                            \
    }                                                                                                        \
    KQ_GUARD

template <class Iface> class ComObject : public Iface {
public:
    explicit ComObject(const char* interfaceName) : name_(interfaceName) { objectCreated(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() { objectDestroyed(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override try {
        if (ppvObject)
            *ppvObject = nullptr;
        KQ_CALL("IUnknown", "QueryInterface");
        if (!ppvObject)
            return MAPI_E_INVALID_PARAMETER;
        if (!IsEqualIID(riid, IID_IUnknown) && !supports(riid))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        *ppvObject = static_cast<Iface*>(this);
        retain();
        return S_OK;
    }
    KQ_GUARD
    // Reference counts cannot fail: nothing in them throws (the call record never does).
    STDMETHODIMP_(ULONG) AddRef() override {
        KQ_RECORD_CALL(name_, "IUnknown", "AddRef");
        return retain();
    }
    STDMETHODIMP_(ULONG) Release() override {
        KQ_RECORD_CALL(name_, "IUnknown", "Release");
        return releaseRef();
    }

    // Reference counting from inside the provider, not logged.
    ULONG retain() { return ++refs_; }
    ULONG releaseRef() {
        if (refs_ == 0)
            return 0;
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    const char* interfaceName() const { return name_; }

protected:
    virtual bool supports(REFIID riid) const = 0;

private:
    const char* name_;
    ULONG refs_ = 1;
};

// An interface pointer (or null) checked against the interfaces an object offers.
inline bool interfaceOk(LPCIID requested, std::initializer_list<const IID*> offered) {
    if (!requested || IsEqualIID(*requested, IID_IUnknown))
        return true;
    for (const IID* iid : offered)
        if (IsEqualIID(*requested, *iid))
            return true;
    return false;
}

} // namespace kqmapi::detail
