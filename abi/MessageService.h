// The host's message service as the module calls it: an object whose first member points to its table
// of operations, each stdcall, taking the service first and answering a 32-bit result (0 success).
#pragma once

#include <cstdint>

#include "abi/KrmCall.h"

struct IMAPIFolder;
struct IMessage;
// As the MAPI declarations name it.
typedef struct _SBinary SBinary;

// Operations, counting the first as 1. The table has at least MSGSVC_OPERATION_COUNT slots.
enum : int {
    MSGSVC_CREATE_MESSAGE = 8, // (svc, folder, MSGSVC_CREATE_KIND, class text, IMessage** out, 0)
    MSGSVC_SAVE_MESSAGE = 9,   // (svc, folder, message, 0, 32-bit output, 0); negative is failure
    MSGSVC_SPECIAL_FOLDER = 10 // (svc, MSGSVC_DELETED_ITEMS, SBinary** out); the SBinary stays the service's
};
constexpr int MSGSVC_OPERATION_COUNT = 10;

constexpr std::int32_t MSGSVC_CREATE_KIND = 8;
constexpr std::int32_t MSGSVC_DELETED_ITEMS = 3;

typedef std::int32_t(KRM_CALL* PFN_MSGSVC_CREATE)(void* lpService, IMAPIFolder* lpFolder, std::int32_t lKind,
                                                  const char* lpszClass, IMessage** lppMessage,
                                                  std::int32_t lZero);
typedef std::int32_t(KRM_CALL* PFN_MSGSVC_SAVE)(void* lpService, IMAPIFolder* lpFolder, IMessage* lpMessage,
                                                std::int32_t lZero1, std::uint32_t* lpulOut,
                                                std::int32_t lZero2);
typedef std::int32_t(KRM_CALL* PFN_MSGSVC_SPECIAL)(void* lpService, std::int32_t lFolder,
                                                   SBinary** lppEntryID);
