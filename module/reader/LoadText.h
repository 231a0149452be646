// The module's own string resources, loaded into a text buffer of the caller.
#pragma once

#include <winapi.h>

// The buffer every loaded text goes into; a text takes at most 255 bytes of it with its zero.
constexpr int LOAD_TEXT_SIZE = 256;
constexpr int LOAD_TEXT_LIMIT = 255;

// Copies string resource nID into lpszBuffer, cut to fit LOAD_TEXT_LIMIT bytes with its zero; answers
// its length, 0 (and the empty text) when the resource can't be loaded.
int loadText(LPSTR lpszBuffer, UINT nID);

// String resource nID as loaded since the module's last start (the empty text when it can't be loaded):
// a host's every record asks for the same few words, and loading one costs more than the rest of a field.
LPCSTR loadedText(UINT nID);
