// Identifiers of the module's string resources (LoadStringA from the module instance).
#pragma once

enum KQJrnlStringId : unsigned {
#define KQ_STRING(symbol, id, text) symbol = id,
#include "StringList.inc"
#undef KQ_STRING
};
