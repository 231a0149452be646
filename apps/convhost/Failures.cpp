/*
 * Turns result codes and the store provider's messages into the lines a user reads. Two tables
 * name the module's results and the MAPI codes, and a third rewrites the provider's phrases about
 * a store file. hostFailure recognises a failed logon by its wording and hands its code and reason
 * to storeFailure, so both routes give the same text. printFailure covers the module's own results
 * and adds the reports it left behind.
 */
#include "Failures.h"

#include <kqmapi.h>

#include <regex>

#include "convhost/Host.h"

namespace convhost::cli {
namespace {

struct Named {
    long code;
    const char* meaning;
};

constexpr Named RESULTS[] = {
    {KRM_OK, "success"},
    {KRM_ERR_MAPI, "a MAPI call failed"},
    {KRM_NOT_RECOGNIZED, "not recognised"},
    {KRM_ERR_NO_DESCRIPTION, "the format description can't be loaded"},
    {KRM_NO_RECORD, "no record there"},
    {KRM_NO_FIELD_VALUE, "no value for the field"},
    {KRM_ERR_NOT_FOUND, "not found, or the folder is not open"},
    {KRM_ERR_DISK_FULL, "the disk is full"},
    {KRM_ERR_IO, "a read or write failed"},
    {KRM_ERR_LOCKED, "locked or write-protected"},
    {KRM_ERR_PARAMETER, "an invalid parameter"},
    {KRM_ERR_ACCESS, "access denied"},
    {KRM_ERR_NO_MEMORY, "not enough memory"},
};

constexpr Named MAPI_RESULTS[] = {
    {MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND"},
    {MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED"},
    {MAPI_E_NO_ACCESS, "MAPI_E_NO_ACCESS"},
    {MAPI_E_BUSY, "MAPI_E_BUSY"},
    {MAPI_E_CALL_FAILED, "MAPI_E_CALL_FAILED"},
    {MAPI_E_NOT_ENOUGH_MEMORY, "MAPI_E_NOT_ENOUGH_MEMORY"},
    {MAPI_E_INVALID_PARAMETER, "MAPI_E_INVALID_PARAMETER"},
    {MAPI_E_NO_SUPPORT, "MAPI_E_NO_SUPPORT"},
    {MAPI_E_DISK_ERROR, "MAPI_E_DISK_ERROR"},
    {MAPI_E_CORRUPT_DATA, "MAPI_E_CORRUPT_DATA"},
    {MAPI_E_CORRUPT_STORE, "MAPI_E_CORRUPT_STORE"},
    {MAPI_E_VERSION, "MAPI_E_VERSION"},
};

// The provider's words for what happened to a store file, after its name, and ours.
struct StoreWords {
    const char* provider; // after "FILE: "
    const char* before;   // the user's words before the file's name
    const char* after;    // and after it
};

constexpr StoreWords STORE_WORDS[] = {
    {"not a store: ", "", " is not a store file"},
    {"no such store file", "no store file ", ""},
    {"the store file is read-only", "", " is read-only"},
    {"busy: another process is writing the store", "", " is locked by another process, which is writing it"},
};

// Gives nullptr for a code outside the table; resultMeaning then falls back to a general phrase,
// while the others show the number without a name.
template <std::size_t N> const char* nameOf(const Named (&table)[N], long code) {
    for (const Named& n : table)
        if (n.code == code)
            return n.meaning;
    return nullptr;
}

} // namespace

std::string resultMeaning(std::int16_t nResult) {
    const char* meaning = nameOf(RESULTS, nResult);
    return meaning != nullptr ? meaning : "a result the module does not document";
}

std::string storeFailure(long hr, const std::string& reason) {
    const char* name = nameOf(MAPI_RESULTS, hr);
    const std::string code = (name != nullptr ? std::string(name) + " " : std::string()) + hexResult(hr);
    // The first row whose phrase occurs in the reason decides; with none, the reason is kept whole
    // and only the code is added.
    for (const StoreWords& w : STORE_WORDS) {
        const std::string marker = std::string(": ") + w.provider;
        // Searching from the end keeps the whole file name, even if the name itself contains the
        // same phrase.
        const std::size_t at = reason.rfind(marker);
        if (at == std::string::npos)
            continue;
        // For "a.db: busy: another process is writing the store (database is locked)" the detail
        // is " (database is locked)". Dropping the leading space and both parentheses, three
        // characters, leaves "database is locked", which goes before the code, separated by a
        // semicolon.
        std::string detail = reason.substr(at + marker.size());
        // The provider's own parentheses (SQLite's words) join the code in ours.
        if (detail.size() > 2 && detail.front() == ' ' && detail[1] == '(' && detail.back() == ')')
            detail = detail.substr(2, detail.size() - 3);
        else if (detail.size() > 1 && detail.front() == ' ')
            detail.erase(0, 1);
        return w.before + reason.substr(0, at) + w.after + " (" + (detail.empty() ? "" : detail + "; ") +
               code + ")";
    }
    return reason + " (" + code + ")";
}

std::string hostFailure(const std::string& what) {
    // This must match the host's logon message word for word, with exactly eight hex digits; any
    // other text is returned unchanged. Being static, the pattern is compiled only once.
    static const std::regex LOGON("^the logon to the default profile failed with 0x([0-9A-Fa-f]{8}): (.+)$");
    std::smatch m;
    if (!std::regex_match(what, m, LOGON))
        return what;
    return storeFailure(static_cast<long>(std::stoul(m[1].str(), nullptr, 16)), m[2].str());
}

void printFailure(std::ostream& err, const std::string& what, std::int16_t nResult) {
    err << "convhost: " << what << " (result " << nResult << ": " << resultMeaning(nResult) << ")\n";
    for (const Report& r : reports()) {
        // The system value need not be a MAPI code; when the table lacks it, only the hex form is
        // printed.
        const char* name = nameOf(MAPI_RESULTS, r.record.lSysErr);
        err << "convhost:   the module reported " << r.record.nCode << " ("
            << resultMeaning(static_cast<std::int16_t>(r.record.nCode)) << "), system value "
            << hexResult(r.record.lSysErr) << (name != nullptr ? std::string(" ") + name : std::string())
            << ", at " << r.file << ':' << r.record.nLine << '\n';
    }
}

} // namespace convhost::cli
