/*
 * Wraps the host's field callback so that writers test a single pointer for null; askText builds
 * on askField and hands out the host's own text, uncopied.
 */
#include "JrnlFieldValue.h"

#include "abi/ResultCodes.h"

const FieldValueDef* askField(LPGETFIELD lpfnGetField, SHORT nFieldNo) {
    const FieldValueDef* lpValue = nullptr;
    // Other results aren't treated as failures here; the pointer tests decide.
    if (lpfnGetField(&lpValue, nFieldNo, 0, 0) == KRM_NO_FIELD_VALUE)
        return nullptr;
    // A host that answers without a value gives nothing to read.
    if (lpValue == nullptr || lpValue->lpValue == nullptr)
        return nullptr;
    return lpValue;
}

LPCSTR askText(LPGETFIELD lpfnGetField, SHORT nFieldNo) {
    const FieldValueDef* lpValue = askField(lpfnGetField, nFieldNo);
    return lpValue != nullptr ? static_cast<LPCSTR>(lpValue->lpValue) : nullptr;
}
