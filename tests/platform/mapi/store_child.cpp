// The other process of the file-backend tests. It logs on to the default profile (KQMAPI_STORE names the
// file) and writes through the provider's MAPI as a client does, printing a line after each step:
//   add SUBJECT...   saves one message per subject in Mailbox\Journal: "saved <entry id in hex>"
//   names            maps the sample journal's names: "tag <hex>" for each
//   journal SEED     saves sample journal items for ever, as the module's writer does (CreateMessage,
//                    SetProps, ModifyRecipients, SaveChanges): "saved <index>" after each
//   records SEED     writes sample journal records for ever through KQJrnl.KRM, loaded by CONVHOST.DLL as
//                    a host loads it (putRecordKRM): "saved <index>" after each (TZ=UTC expected); when
//                    the module does not start: "module <result> reports <count> <the store's reason>"
//   hold MS          takes the file's write lock for MS milliseconds: "holding" once it has it
//   import SEED COUNT skip|replace|add [WAIT_MS]
//                    writes records 0 .. COUNT-1 of the sample through KQJrnl.KRM with that duplicate
//                    setting: "ready" once the journal is open, then waits for a line on standard input
//                    (the tests' barrier), "done" at the end; "waiting FILE" each time the store tells it
//                    waits for another process; "failed <result> <the store's reason>" when a record fails
//   hold-message SUBJECT
//                    creates and saves a message and keeps it open (so holds the write lock): "holding",
//                    then waits for a line on standard input and releases it: "released"
//   read             opens the journal's contents table and reads a row: "reading", then waits for a line
//                    on standard input
// Exit 0 when done, 1 when a call fails (with the result on stderr).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "JournalRecords.h"
#include "JournalSample.h"
#include "convhost/Host.h"
#include "kqmapi.h"
#include "kqmapi_admin.h"

namespace {

namespace admin = kqmapi::admin;

[[noreturn]] void fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "store_child: %s answered 0x%08lX\n", what, static_cast<unsigned long>(hr));
    std::exit(1);
}

void check(const char* what, HRESULT hr) {
    if (FAILED(hr))
        fail(what, hr);
}

std::string hex(const SBinary& bin) {
    std::string out;
    char digits[3];
    for (ULONG i = 0; i < bin.cb; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", bin.lpb[i]);
        out += digits;
    }
    return out;
}

struct Client {
    LPMAPISESSION session = nullptr;
    LPMAPIFOLDER journal = nullptr;

    Client() {
        check("MAPIInitialize", MAPIInitialize(nullptr));
        check("MAPILogonEx", MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session));
        admin::Binary id = admin::defaultStore().folder("Journal").entryId();
        ULONG type = 0;
        check("OpenEntry",
              session->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                 nullptr, MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(&journal)));
    }
    ~Client() {
        journal->Release();
        session->Logoff(0, 0, 0);
        session->Release();
        MAPIUninitialize();
    }

    // The sample's tags, mapped through GetIDsFromNames as the module maps them.
    kqstore::JournalTags tags() {
        std::vector<MAPINAMEID> names;
        std::vector<std::u16string> texts;
        const auto& list = kqstore::journalNames();
        texts.reserve(list.size());
        for (const auto& n : list) {
            MAPINAMEID name{};
            name.lpguid = const_cast<LPGUID>(&n.set);
            if (n.name) {
                std::string text = n.name;
                texts.emplace_back(text.begin(), text.end());
                texts.back().push_back(0);
                name.ulKind = MNID_STRING;
                name.Kind.lpwstrName = reinterpret_cast<LPWSTR>(texts.back().data());
            } else {
                name.ulKind = MNID_ID;
                name.Kind.lID = n.lid;
            }
            names.push_back(name);
        }
        std::vector<LPMAPINAMEID> pointers;
        for (auto& name : names)
            pointers.push_back(&name);
        LPSPropTagArray tags = nullptr;
        check("GetIDsFromNames", journal->GetIDsFromNames(static_cast<ULONG>(pointers.size()),
                                                          pointers.data(), MAPI_CREATE, &tags));
        std::vector<ULONG> out(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        MAPIFreeBuffer(tags);
        return kqstore::JournalTags::fromTags(out);
    }

    std::string save(const admin::Props& props, const std::vector<admin::Recipient>& recipients) {
        LPMESSAGE message = nullptr;
        check("CreateMessage", journal->CreateMessage(nullptr, 0, &message));
        kqstore::MapiValues values(props);
        check("SetProps", message->SetProps(values.count(), values.data(), nullptr));
        if (!recipients.empty()) {
            std::vector<std::unique_ptr<kqstore::MapiValues>> rows;
            std::vector<BYTE> block(CbNewADRLIST(recipients.size()));
            auto* list = reinterpret_cast<LPADRLIST>(block.data());
            list->cEntries = static_cast<ULONG>(recipients.size());
            for (std::size_t i = 0; i < recipients.size(); ++i) {
                rows.push_back(std::make_unique<kqstore::MapiValues>(recipients[i]));
                list->aEntries[i].cValues = rows.back()->count();
                list->aEntries[i].rgPropVals = rows.back()->data();
            }
            check("ModifyRecipients", message->ModifyRecipients(0, list));
        }
        check("SaveChanges", message->SaveChanges(KEEP_OPEN_READWRITE));
        SPropTagArray entryTag{1, {PR_ENTRYID}};
        ULONG count = 0;
        LPSPropValue id = nullptr;
        check("GetProps", message->GetProps(&entryTag, 0, &count, &id));
        std::string text = hex(id->Value.bin);
        MAPIFreeBuffer(id);
        message->Release();
        return text;
    }
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int writeRecords(std::uint32_t seed) {
    convhost::Module module;
    convhost::Conversion conversion(module);
    if (conversion.initResult() != KRM_OK) {
        // What the host saw: the module's result, its reports, and the store's reason.
        say("module " + std::to_string(conversion.initResult()) + " reports " +
            std::to_string(convhost::reports().size()) + " " + admin::lastStoreError());
        return 1;
    }
    if (conversion.open("Mailbox\\Journal") != KRM_OK) {
        std::fprintf(stderr, "store_child: the module did not open the journal\n");
        return 1;
    }
    auto index = static_cast<std::uint32_t>(admin::defaultStore().folder("Journal").messageCount());
    for (;; ++index) {
        if (KRMRESULT result = conversion.writeRecord(mapitest::journalRecord(seed, index));
            result != KRM_OK) {
            std::fprintf(stderr, "store_child: putRecordKRM answered %d\n", result);
            return 1;
        }
        say("saved " + std::to_string(index));
    }
}

void awaitLine() {
    std::string line;
    std::getline(std::cin, line);
}

std::int16_t dupMode(const std::string& name) {
    return name == "replace" ? DUP_REPLACE : name == "add" ? DUP_ADD : DUP_SKIP;
}

int importRecords(std::uint32_t seed, std::uint32_t count, const std::string& dup, int waitMs) {
    if (waitMs >= 0)
        admin::setBusyTimeout(static_cast<unsigned>(waitMs));
    admin::setBusyNotice([](const std::string& file) { say("waiting " + file); });
    convhost::Module module;
    convhost::Conversion conversion(module);
    if (conversion.initResult() != KRM_OK || conversion.putMapInfo(dupMode(dup)) != KRM_OK ||
        conversion.open("Mailbox\\Journal") != KRM_OK) {
        say("failed open " + admin::lastStoreError());
        return 1;
    }
    say("ready");
    awaitLine();
    for (std::uint32_t index = 0; index < count; ++index)
        if (KRMRESULT result = conversion.writeRecord(mapitest::journalRecord(seed, index));
            result != KRM_OK) {
            say("failed " + std::to_string(result) + " " + admin::lastStoreError());
            return 1;
        }
    say("done");
    return 0;
}

int hold(int milliseconds) {
    const char* file = std::getenv("KQMAPI_STORE");
    sqlite3* db = nullptr;
    if (!file || sqlite3_open(file, &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "store_child: cannot lock %s\n", file ? file : "(no KQMAPI_STORE)");
        return 1;
    }
    say("holding");
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return 2;
    if (args[0] == "hold" && args.size() == 2)
        return hold(std::atoi(args[1].c_str()));
    if (args[0] == "records" && args.size() == 2)
        return writeRecords(static_cast<std::uint32_t>(std::atoi(args[1].c_str())));
    if (args[0] == "import" && (args.size() == 4 || args.size() == 5))
        return importRecords(static_cast<std::uint32_t>(std::atoi(args[1].c_str())),
                             static_cast<std::uint32_t>(std::atoi(args[2].c_str())), args[3],
                             args.size() == 5 ? std::atoi(args[4].c_str()) : -1);
    Client client;
    if (args[0] == "add") {
        for (std::size_t i = 1; i < args.size(); ++i)
            say("saved " + client.save({{PR_SUBJECT, args[i]}}, {}));
    } else if (args[0] == "hold-message" && args.size() == 2) {
        LPMESSAGE message = nullptr;
        check("CreateMessage", client.journal->CreateMessage(nullptr, 0, &message));
        const admin::Props subject{{PR_SUBJECT, args[1]}};
        kqstore::MapiValues values(subject);
        check("SetProps", message->SetProps(values.count(), values.data(), nullptr));
        check("SaveChanges", message->SaveChanges(KEEP_OPEN_READWRITE));
        say("holding");
        awaitLine();
        message->Release();
        say("released");
    } else if (args[0] == "read") {
        LPMAPITABLE table = nullptr;
        check("GetContentsTable", client.journal->GetContentsTable(0, &table));
        LPSRowSet rows = nullptr;
        check("QueryRows", table->QueryRows(1, 0, &rows));
        FreeProws(rows);
        say("reading");
        awaitLine();
        table->Release();
    } else if (args[0] == "names") {
        auto tags = client.tags();
        for (ULONG tag : {tags.type, tags.start, tags.end, tags.duration, tags.typeDescription, tags.flags,
                          tags.billing, tags.mileage, tags.companies, tags.contacts, tags.keywords}) {
            char text[16];
            std::snprintf(text, sizeof(text), "tag %08lX", static_cast<unsigned long>(tag));
            say(text);
        }
    } else if (args[0] == "journal" && args.size() == 2) {
        auto seed = static_cast<std::uint32_t>(std::atoi(args[1].c_str()));
        auto tags = client.tags();
        // Go on from what the file holds, so every item's index is its place in the folder.
        auto index = static_cast<std::uint32_t>(admin::defaultStore().folder("Journal").messageCount());
        for (;; ++index) {
            kqstore::JournalItem item = kqstore::journalItem(tags, seed, index);
            client.save(item.props, item.recipients);
            say("saved " + std::to_string(index));
        }
    } else {
        return 2;
    }
    return 0;
}
