/*
 * Expands a fixed table into the descriptors that tell the host which fields a journal record has.
 * initializeKRM builds them once in the instance state, after startModule has stored the handle
 * the names are loaded through. getMapInfoKRM then passes the same array to the host's callback,
 * and initFieldValue starts a value record from one descriptor.
 */
#include "FieldMap.h"

#include <cstring>

#include "KQJRNLModule.h"
#include "ResourceIds.h"

namespace {

// Rows must keep the order of the FIELD_ constants: the first, 5014, becomes field 1, which
// buildFieldMap compares with FIELD_BODY.
struct FieldRowDef {
    short nFieldID;
    short nDataKind;
    UINT nNameID;
};

// In map order: field number = index + 1.
constexpr FieldRowDef aFieldRows[FIELD_COUNT] = {
    {5014, KIND_TEXT, IDS_BODY},
    {5011, KIND_TEXT, IDS_BILLING},
    {5003, KIND_PACKED_LIST, IDS_CATEGORIES},
    {5004, KIND_TEXT, IDS_COMPANIES},
    {5009, KIND_LONG, IDS_DURATION},
    {5012, KIND_TEXT, IDS_MILEAGE},
    {5013, KIND_FLAG, IDS_PRIVATE},
    {5005, KIND_DATE, IDS_START_DATE},
    {5006, KIND_TIME, IDS_START_TIME},
    {5002, KIND_TEXT, IDS_SUBJECT},
    {5001, KIND_TEXT, IDS_JOURNAL_TYPE},
    {5016, KIND_PACKED_LIST, IDS_CONTACT_ADDRESS},
    {5017, KIND_PACKED_LIST, IDS_CONTACT_ADDRESS_TYPE},
    {5015, KIND_PACKED_LIST, IDS_CONTACT_NAME},
    {5018, KIND_TEXT, IDS_SENSITIVITY},
    {5019, KIND_TEXT, IDS_PRIORITY},
};

constexpr std::int32_t BODY_SIZE_HINT = 1024;

} // namespace

void loadFieldName(char* lpszName, UINT nID) {
    // LoadStringA cuts a longer name to fit, terminator included.
    if (LoadStringA(getModuleInstance(), nID, lpszName, FIELD_NAME_SIZE) <= 0)
        lpszName[0] = '\0';
}

void buildFieldMap(FieldInfoDef* aFieldMap) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const FieldRowDef& row = aFieldRows[i];
        FieldInfoDef& info = aFieldMap[i];
        const short nFieldNo = static_cast<short>(i + 1);
        info.nFieldNo = nFieldNo;
        info.nAttr2 = 0;
        info.nFieldID = row.nFieldID;
        info.nDataKind = row.nDataKind;
        info.nAttr8 = 0;
        info.nAttr10 = -4;
        info.nAttr12 = -4;
        info.lAttr16 = nFieldNo == FIELD_BODY ? BODY_SIZE_HINT : 0;
        info.nAttr20 = 0;
        info.nAttr22 = 0;
        info.nAttr24 = 1;
        info.nAttr26 = (nFieldNo == FIELD_START_DATE || nFieldNo == FIELD_JOURNAL_TYPE) ? 1 : 0;
        info.nAttr28 = 1;
        info.nAttr30 = 0;
        info.nAttr32 = nFieldNo == FIELD_BODY ? 1 : 0;
        info.nAttr40 = 0;
        loadFieldName(info.szName, row.nNameID);
    }
}

void initMapInfo(MapInfoDef* lpMapInfo) {
    // Members not set here, such as nDupMode, keep what the host passed in.
    lpMapInfo->nAttr2 = 0;
    lpMapInfo->nAttr4 = 0;
    lpMapInfo->nAttr6 = 255;
    lpMapInfo->nAttr8 = 0;
    lpMapInfo->nAttr10 = 0;
    lpMapInfo->nAttr14 = 7;
    lpMapInfo->nAttr16 = 1;
}

void enumFieldMap(const FieldInfoDef* aFieldMap, LPMAPCALLBACK lpfnMapCallback) {
    if (aFieldMap == nullptr || lpfnMapCallback == nullptr)
        return;
    // The callback gets pointers into the instance's own map, not copies; they dangle once
    // terminateKRM frees the state.
    for (int i = 0; i < FIELD_COUNT; ++i)
        lpfnMapCallback(&aFieldMap[i]);
}

void initFieldValue(const FieldInfoDef* lpInfo, FieldValueDef* lpValue) {
    // Clearing comes first, or it would wipe the copied head. The copy needs both records to share
    // the layout of their first FIELD_HEAD_SIZE bytes.
    std::memset(lpValue, 0, sizeof(FieldValueDef));
    std::memcpy(lpValue->abHead, lpInfo, FIELD_HEAD_SIZE);
    lpValue->nAttr12 = 1;
    lpValue->nAttr14 = 0;
}
