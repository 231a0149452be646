// CONVHOST.DLL: the host side of the module. It loads KQJrnl.KRM by path, lays out the host's records,
// calls the entry points in the host's order, answers the callbacks, collects the module's error
// reports (ERRORHANDLERCH) and offers a message service.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <winapi.h>

#include "abi/EntryPoints.h"
#include "abi/ErrRecordDef.h"
#include "convhost/FieldValues.h"

struct IMAPISession;

namespace convhost {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One report the module handed to ERRORHANDLERCH, copied during the call.
struct Report {
    ErrRecordDef record{}; // as received; record.lpszFile was valid only during the call
    std::string file;      // the text record.lpszFile named
};

// Every report since the last clearReports, oldest first.
std::vector<Report> reports();
void clearReports();

// The module's entry points, found by their upper-case names.
struct EntryPoints {
    PFN_GETFORMATLISTKRM getFormatList = nullptr;
    PFN_INITIALIZEKRM initialize = nullptr;
    PFN_OPENFILEKRM openFile = nullptr;
    PFN_GETFORMATDESCKRM getFormatDesc = nullptr;
    PFN_GETDEFAULTFILEKRM getDefaultFile = nullptr;
    PFN_GETRECORDKRM getRecord = nullptr;
    PFN_PUTRECORDKRM putRecord = nullptr;
    PFN_CLOSEFILEKRM closeFile = nullptr;
    PFN_TERMINATEKRM terminate = nullptr;
    PFN_ABORTKRM abort = nullptr;
    PFN_RECOGNIZEKRM recognize = nullptr;
    PFN_OPENFILEMAPKRM openFileForMap = nullptr;
    PFN_GETMAPINFOKRM getMapInfo = nullptr;
    PFN_PUTMAPINFOKRM putMapInfo = nullptr;
};

// A MAPI result as convhost shows it: "0x8004010F".
std::string hexResult(long hr);

// KQJrnl.KRM beside CONVHOST.DLL.
std::string defaultModulePath();

// A handle-memory block the host owns (movable global memory with a 4-byte size header).
class HandleBlock {
public:
    explicit HandleBlock(std::int32_t dataSize = 0); // zero-filled; throws HostError when memory runs out
    ~HandleBlock();
    HandleBlock(const HandleBlock&) = delete;
    HandleBlock& operator=(const HandleBlock&) = delete;

    HGLOBAL& handle() { return h_; } // the module may replace it (an append moves the block)
    HGLOBAL handle() const { return h_; }
    std::int32_t sizeHeader() const;
    std::vector<std::uint8_t> data() const;             // the data bytes the header counts
    void setData(const void* bytes, std::size_t count); // overwrites the first count data bytes
    int lockCount() const;                              // how often the block is locked now

private:
    HGLOBAL h_ = nullptr;
};

// The loaded module.
class Module {
public:
    explicit Module(const std::string& path = defaultModulePath()); // throws HostError
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    HMODULE handle() const { return hModule_; }
    const EntryPoints& entry() const { return entry_; }
    const std::string& path() const { return path_; }

    // The format queries, which need no instance.
    KRMRESULT formats(std::vector<FormatRecordDef>& out) const;
    KRMRESULT description(std::string& out) const;
    KRMRESULT defaultFile(std::string& out) const;
    KRMRESULT recognize() const;

private:
    std::string path_;
    HMODULE hModule_ = nullptr;
    EntryPoints entry_;
};

// A MAPI logon of the host's own, handed to the module in FileSpecDef (the module then neither logs on
// nor off).
class Session {
public:
    Session(); // MAPIInitialize and a logon to the default profile; throws HostError
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    IMAPISession* get() const { return lpSession_; }

private:
    IMAPISession* lpSession_ = nullptr;
};

class MessageService;

struct ConversionOptions {
    IMAPISession* session = nullptr; // borrowed; null: the module logs on itself
    bool messageService = false;     // offer the message service (needs a session)
    std::int16_t initArg3 = 0;       // stored by the module at offset 0 of the option block
    std::int16_t initArg4 = 0;       // and at offset 2
};

// One instance of the module, from initializeKRM to terminateKRM.
class Conversion {
public:
    Conversion(Module& module, ConversionOptions options = {}); // calls initializeKRM
    ~Conversion();                                              // terminateKRM when still alive
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    KRMRESULT initResult() const { return initResult_; }
    bool alive() const { return alive_; }

    KRMRESULT openForMap(const std::string& name);
    KRMRESULT mapInfo(std::vector<FieldInfoDef>& fields, MapInfoDef& info);
    KRMRESULT putMapInfo(std::int16_t dupMode);
    KRMRESULT open(const std::string& name);
    KRMRESULT readRecord(std::int16_t kind, std::int16_t number, std::vector<DeliveredValue>& out);
    KRMRESULT writeRecord(const Record& record);
    KRMRESULT close();
    KRMRESULT terminate();
    KRMRESULT abort();

    // The percent field of the last request.
    std::int16_t percent() const { return percent_; }
    // The option block as it is now, and the block itself.
    OptionBlockDef options() const;
    const HandleBlock& optionBlock() const { return *options_; }
    samINSTDef& instance() { return inst_; }
    MessageService* service() { return service_.get(); }
    // Asks for the fields of the current write record, in order (field numbers the module asked for).
    const std::vector<std::int16_t>& askedFields() const { return asked_; }

private:
    Module& module_;
    samINSTDef inst_{};
    FileSpecDef fileSpec_{};
    std::unique_ptr<HandleBlock> options_;
    std::unique_ptr<MessageService> service_;
    std::string fileName_;
    KRMRESULT initResult_ = 0;
    bool alive_ = false;
    std::int16_t percent_ = 0;
    std::vector<std::int16_t> asked_;
};

} // namespace convhost
