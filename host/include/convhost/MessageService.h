// The host's message service: an object whose first member points to its table of operations, each
// stdcall and taking the service first. Operation 8 creates a message, 9 saves one, 10 names a special
// folder (3, Deleted Items); the other slots answer MAPI_E_NO_SUPPORT.
#pragma once

#include <cstdint>

#include <kqmapi.h>

#include "abi/MessageService.h"

namespace convhost {

class MessageService {
public:
    explicit MessageService(IMAPISession* session); // borrowed; names the Deleted Items of its default store
    ~MessageService();
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    // The address the option block carries.
    void* object() { return &object_; }
    // How often operation n (1 to 10) was called.
    int calls(int operation) const;

private:
    struct Object {
        const void* const* lpVtbl;
        MessageService* self;
    };

    static MessageService& of(void* lpService) noexcept;
    // Operations 1 to 7 take the service alone; a stdcall callee pops its own arguments, so each slot's
    // function must take exactly what its operation passes.
    static std::int32_t KRM_CALL unsupported(void* lpService) noexcept;
    static std::int32_t KRM_CALL createMessage(void* lpService, IMAPIFolder* lpFolder, std::int32_t lKind,
                                               const char* lpszClass, IMessage** lppMessage,
                                               std::int32_t) noexcept;
    static std::int32_t KRM_CALL saveMessage(void* lpService, IMAPIFolder* lpFolder, IMessage* lpMessage,
                                             std::int32_t, std::uint32_t* lpulOut, std::int32_t) noexcept;
    static std::int32_t KRM_CALL specialFolder(void* lpService, std::int32_t lFolder,
                                               SBinary** lppEntryID) noexcept;
    HRESULT loadDeletedItems();

    static const void* const vtable_[MSGSVC_OPERATION_COUNT];
    Object object_;
    IMAPISession* session_;
    LPSPropValue deletedItems_ = nullptr; // MAPI buffer holding the SBinary the service hands out
    int calls_[MSGSVC_OPERATION_COUNT + 1] = {};
};

} // namespace convhost
