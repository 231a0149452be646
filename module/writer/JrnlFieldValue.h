// Asking the host's field callback for one field of the record being written.
#pragma once

#include <winapi.h>

#include "abi/FieldRecords.h"

// The host's value of field nFieldNo, or null when the record has none (502, or no value pointer).
const FieldValueDef* askField(LPGETFIELD lpfnGetField, SHORT nFieldNo);

// The value of a text field, or null when the record has none.
LPCSTR askText(LPGETFIELD lpfnGetField, SHORT nFieldNo);
