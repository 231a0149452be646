// The base COM declarations keep the platform's binary interface: GUID values, vtable slots, stdcall.
#include <cstring>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

TEST(Win32Com, InterfaceIdentifiersHaveThePlatformValues) {
    // The values are spelled out here instead of being taken from the header, so a wrong digit in
    // a declared identifier shows up as a mismatch.
    const GUID unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    const GUID stream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    const GUID sequential = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
    EXPECT_TRUE(IsEqualIID(IID_IUnknown, unknown));
    EXPECT_TRUE(IID_IStream == stream);
    EXPECT_TRUE(IID_ISequentialStream == sequential);
    EXPECT_TRUE(IID_IStream != IID_IUnknown);
}

// Records which method ran and with what, so a call through a raw vtable slot can be checked.
class RecordingStream : public IStream {
public:
    // -1 means that no method has run yet; 0 would already stand for QueryInterface.
    int called = -1;
    LONGLONG offset = 0;
    DWORD origin = 0;

    // The number given to note() is the method's expected vtable slot: IUnknown has 0 to 2, the
    // sequential Read and Write 3 and 4, and the rest of IStream 5 to 13.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return note(0); }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(note(1)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(note(2)); }
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return note(3); }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return note(4); }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD from, ULARGE_INTEGER* position) override {
        offset = move.QuadPart;
        origin = from;
        if (position) {
            // One more than the offset, so the caller can tell a written result from a mere copy
            // of its input.
            position->QuadPart = static_cast<ULONGLONG>(move.QuadPart) + 1;
        }
        return note(5);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return note(6); }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return note(7);
    }
    STDMETHODIMP Commit(DWORD) override { return note(8); }
    STDMETHODIMP Revert() override { return note(9); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return note(10); }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return note(11); }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return note(12); }
    STDMETHODIMP Clone(IStream**) override { return note(13); }

private:
    HRESULT note(int slot) {
        called = slot;
        // The slot is also encoded in the return value, so a call is checked both by its result
        // and by the recorded state.
        return 100 + slot;
    }
};

// The first word of a COM object points to its table of methods; indexing that table bypasses the
// compiler's own virtual dispatch.
void* slot(IUnknown* object, int index) {
    return (*reinterpret_cast<void***>(object))[index];
}

TEST(Win32Com, MethodsSitInPlatformOrderAndTakeThisFirstWithStdcall) {
    RecordingStream stream;
    using NoArgs = HRESULT(STDMETHODCALLTYPE*)(IStream*);
    // These slots are the ones whose methods take nothing but the object, so one function type
    // fits them all.
    for (int index : {1, 2, 9}) {
        auto fn = reinterpret_cast<NoArgs>(slot(&stream, index));
        EXPECT_EQ(fn(&stream), 100 + index);
        EXPECT_EQ(stream.called, index);
    }
    using SeekFn = HRESULT(STDMETHODCALLTYPE*)(IStream*, LARGE_INTEGER, DWORD, ULARGE_INTEGER*);
    auto seek = reinterpret_cast<SeekFn>(slot(&stream, 5));
    LARGE_INTEGER move;
    // The value needs more than 32 bits, so a lost high half or a shifted argument would change
    // what Seek records.
    move.QuadPart = 0x123456789LL;
    ULARGE_INTEGER position{};
    EXPECT_EQ(seek(&stream, move, STREAM_SEEK_END, &position), 105);
    EXPECT_EQ(stream.offset, 0x123456789LL);
    EXPECT_EQ(stream.origin, static_cast<DWORD>(STREAM_SEEK_END));
    EXPECT_EQ(position.QuadPart, 0x12345678AULL);
    using CloneFn = HRESULT(STDMETHODCALLTYPE*)(IStream*, IStream**);
    // Slot 13 is the last one; an extra or missing entry anywhere before it would move Clone.
    EXPECT_EQ(reinterpret_cast<CloneFn>(slot(&stream, 13))(&stream, nullptr), 113);
}

} // namespace
