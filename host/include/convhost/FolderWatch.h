// How many items a journal folder and its store's Deleted Items hold, read through the host's own MAPI
// session while the module writes: what an import made of each record is measured, not guessed.
#pragma once

#include <string>

struct IMAPISession;
struct IMAPITable;
struct IMsgStore;

namespace convhost {

// "STORE\Journal" for the session's default store.
std::string defaultJournalPath(IMAPISession* lpSession); // throws HostError

class FolderWatch {
public:
    // The folder named as the module names it: a store's display name, then folder names below its
    // top of information store, separated by backslashes. Throws HostError naming what is missing.
    FolderWatch(IMAPISession* lpSession, const std::string& path);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    long items() const;   // in the folder now; throws HostError when the count can't be read
    long deleted() const; // in Deleted Items now; likewise

private:
    IMsgStore* lpStore_ = nullptr;
    IMAPITable* lpItems_ = nullptr;
    IMAPITable* lpDeleted_ = nullptr;
};

} // namespace convhost
