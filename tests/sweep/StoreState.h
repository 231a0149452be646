// What another client of the store sees: every folder's saved messages in contents-table order, each
// as a line of its properties and recipients. Entry ids, keys, time stamps and what the store derives
// are left out, because a move gives a message new ones and a save stamps the clock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <kqmapi_admin.h>

namespace sweep {

struct StoreState {
    std::map<std::string, std::vector<std::string>> folders; // by folder path, one line per message

    bool operator==(const StoreState&) const = default;
    // The same messages with no recipients, for faults that cost an item only recipients.
    StoreState withoutRecipients() const;
};

StoreState storeState(const kqmapi::admin::Store& store);

// The folders in which two states differ, with their messages, for a readable failure.
std::string differences(const StoreState& actual, const StoreState& expected);

} // namespace sweep
