// Reading the journal under every fault: items with every field kind (a body long enough to be read
// through a stream, categories, companies, contacts) and one with a subject only, read from the first
// record to the answer that there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "HostFixture.h"
#include "JournalItems.h"
#include "Sweep.h"

namespace sweep {
namespace {

namespace admin = kqmapi::admin;

constexpr std::size_t nItems = 3;

void seedItems(World& w) {
    admin::Folder journal = w.store.folder("Journal");
    addFullItem(w.store, journal, 0, admin::largeTextThreshold() * 2);
    addFullItem(w.store, journal, 1);
    journal.addMessage({{PR_MESSAGE_CLASS, "IPM.Activity"}, {PR_SUBJECT, "Subject only"}});
}

KRMRESULT readInto(World& w, std::int16_t nRequest, std::size_t index) {
    if (w.delivered.size() <= index)
        w.delivered.resize(index + 1);
    w.delivered[index].clear();
    return w.conversion->readRecord(nRequest, 0, w.delivered[index]);
}

// The first request, then one next request per item and one more, which finds no record.
std::vector<Step> readSteps() {
    std::vector<Step> steps;
    for (std::size_t i = 0; i <= nItems; ++i)
        steps.push_back({"getRecordKRM #" + std::to_string(i + 1),
                         [i](World& w) { return readInto(w, i == 0 ? REQ_FIRST : REQ_NEXT, i); },
                         {KRM_NO_RECORD}});
    return steps;
}

bool sameValue(const convhost::DeliveredValue& a, const convhost::DeliveredValue& b) {
    return a.value.nFieldNo == b.value.nFieldNo && a.value.nDataKind == b.value.nDataKind &&
           a.value.bytes == b.value.bytes && a.def.lLength == b.def.lLength;
}

bool isContact(const convhost::DeliveredValue& value) {
    return value.value.nFieldNo >= 12 && value.value.nFieldNo <= 14;
}

// A body that a failing stream cut short: the bytes read so far, then zero bytes.
bool isCutBody(const convhost::DeliveredValue& got, const convhost::DeliveredValue& whole) {
    if (got.value.nFieldNo != 1 || whole.value.nFieldNo != 1 ||
        got.value.bytes.size() > whole.value.bytes.size())
        return false;
    std::size_t i = 0;
    while (i < got.value.bytes.size() && got.value.bytes[i] == whole.value.bytes[i] &&
           got.value.bytes[i] != 0)
        ++i;
    for (; i < got.value.bytes.size(); ++i)
        if (got.value.bytes[i] != 0)
            return false;
    return true;
}

// The documented losses of a read: recipients that can't be fetched give no contact fields, and a stream
// that fails gives the body read so far. Any other fault ends the read with a leading part of the record,
// each value whole and unchanged.
std::string deliveredPrefix(const std::vector<convhost::DeliveredValue>& got,
                            std::vector<convhost::DeliveredValue> whole, const Hit* hit) {
    const bool bRecipientsLost =
        hit != nullptr && (hit->method == "IMAPITable::QueryRows" ||
                           hit->method == "IMAPITable::GetRowCount" || hit->fault == Fault::mapiAllocation);
    const bool bStreamCut = hit != nullptr && hit->method.rfind("IStream::", 0) == 0;
    if (bRecipientsLost && std::none_of(got.begin(), got.end(), isContact))
        std::erase_if(whole, isContact);
    if (got.size() > whole.size())
        return "more values than the faultless read (" + std::to_string(got.size()) + ")";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!sameValue(got[i], whole[i]) && !(bStreamCut && isCutBody(got[i], whole[i])))
            return "value " + std::to_string(i) + " (field " + std::to_string(got[i].value.nFieldNo) +
                   ") differs from the faultless read";
    return {};
}

std::string comparePrefixes(const World& faulted, const World& faultless, const Hit& hit) {
    for (std::size_t i = 0; i < faulted.delivered.size() && i < faultless.delivered.size(); ++i)
        if (std::string problem = deliveredPrefix(faulted.delivered[i], faultless.delivered[i], &hit);
            !problem.empty())
            return "record " + std::to_string(i + 1) + ": " + problem;
    return {};
}

TEST(ReadSweepTest, EveryFaultEndsTheReadWithADocumentedAnswerAndTheNextReadIsWhole) {
    Scenario scenario;
    scenario.name = "read";
    scenario.seed = seedItems;
    scenario.arrange = [](World& w) {
        logOn(w, false);
        w.conversion = std::make_unique<convhost::Conversion>(hosttest::module(), w.options);
        if (w.conversion->initResult() != 0 || w.conversion->open("Mailbox\\Journal") != 0)
            throw std::runtime_error("the journal did not open");
    };
    scenario.steps = readSteps();
    scenario.compare = comparePrefixes;
    // The first two records once more, whole: nothing of the faulted read stayed in the item.
    scenario.probe = [](World& w, const World* faultless) {
        std::ostringstream out;
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<convhost::DeliveredValue> values;
            const KRMRESULT n = w.conversion->readRecord(i == 0 ? REQ_FIRST : REQ_NEXT, 0, values);
            if (n != 0 || !convhost::reports().empty())
                out << "record " << i + 1 << " answered " << n << " ";
            else if (faultless != nullptr &&
                     (values.size() != faultless->delivered[i].size() ||
                      !deliveredPrefix(values, faultless->delivered[i], nullptr).empty()))
                out << "record " << i + 1 << " is not whole ";
        }
        return out.str();
    };
    const SweepResult result = runSweep(scenario);
    std::cout << "read: " << result.summary() << std::endl;
    EXPECT_TRUE(result.faults.empty()) << result.firstFaults();
}

} // namespace
} // namespace sweep
