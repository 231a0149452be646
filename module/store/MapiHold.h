// Scope holders for MAPI resources that live only inside one store operation, so that an error raised
// half-way releases what the operation had already obtained.
#pragma once

#include <kqmapi.h>

// Holds one resource and gives it back with pfnFree on scope exit unless it was handed on with detach().
template <class T, void (*pfnFree)(T*)> class CMAPIHold {
public:
    CMAPIHold() = default;
    ~CMAPIHold() { reset(); }
    CMAPIHold(const CMAPIHold&) = delete;
    CMAPIHold& operator=(const CMAPIHold&) = delete;

    T** operator&() { return &lpHeld; }
    T* operator->() const { return lpHeld; }
    T* get() const { return lpHeld; }
    T* detach() {
        T* lp = lpHeld;
        lpHeld = nullptr;
        return lp;
    }
    void reset() {
        if (lpHeld != nullptr)
            pfnFree(lpHeld);
        lpHeld = nullptr;
    }

private:
    T* lpHeld = nullptr;
};

template <class T> void releaseMAPIObject(T* lpObject) {
    lpObject->Release();
}
template <class T> void freeMAPIBuffer(T* lpBuffer) {
    MAPIFreeBuffer(lpBuffer);
}
inline void freeRowSet(SRowSet* lpRows) {
    FreeProws(lpRows);
}

// A COM object, a MAPIAllocateBuffer chain, and a row set with every row's properties.
template <class T> using CMAPIObjectHold = CMAPIHold<T, releaseMAPIObject<T>>;
template <class T> using CMAPIBufferHold = CMAPIHold<T, freeMAPIBuffer<T>>;
using CRowSetHold = CMAPIHold<SRowSet, freeRowSet>;
