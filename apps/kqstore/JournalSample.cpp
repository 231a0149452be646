// The sample journal: a small fixed vocabulary picked by a generator that gives the same numbers on every
// platform for the same seed (the standard engines are specified; their distributions are not).
#include "JournalSample.h"

#include <random>
#include <stdexcept>

namespace kqstore {
namespace admin = kqmapi::admin;

namespace {

// Fills in the fixed tail that the MAPI property sets share, so 0x0006200A becomes
// {0006200A-0000-0000-C000-000000000046}.
constexpr GUID setOf(DWORD data1) {
    return {data1, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
constexpr GUID kLog = setOf(0x0006200A);
constexpr GUID kCommon = setOf(0x00062008);

struct Person {
    const char* name;
    const char* address;
    const char* company;
};
// Entries are chosen by remainder, so adding, removing or reordering a row here or in the tables
// below changes the items that existing seeds give. Some companies occur twice on purpose of the
// data: journalItem has to handle two people from one company.
const Person kPeople[] = {
    {"Ann Baker", "ann.baker@alderfinch.example", "Alder & Finch"},
    {"Bruno Costa", "bruno@bluewatertools.example", "Bluewater Tools"},
    {"Chiara Dalton", "c.dalton@cedarlane.example", "Cedar Lane Press"},
    {"Dev Mistry", "dev.mistry@dunmorefoods.example", "Dunmore Foods"},
    {"Eva Lindqvist", "eva@elmstreetclinic.example", "Elm Street Clinic"},
    {"Farid Haddad", "farid.haddad@alderfinch.example", "Alder & Finch"},
    {"Grace Okafor", "grace@bluewatertools.example", "Bluewater Tools"},
    {"Hiro Tanaka", "hiro.tanaka@cedarlane.example", "Cedar Lane Press"},
};
const char* const kTopics[] = {
    "the budget review",   "the spring catalogue", "a late delivery", "the new contract",
    "next quarter's plan", "an invoice question",  "the site visit",  "staffing"};
const char* const kCategories[] = {"Business", "Customers", "Follow up", "Projects", "Personal"};

struct Kind {
    const char* type; // journal type and its description
    const char* subject;
    // Both bounds are inclusive.
    LONG minMinutes, maxMinutes;
};
const Kind kKinds[] = {
    {"Phone call", "Call with %s about %s", 2, 45},
    {"Meeting", "Meeting with %s on %s", 30, 120},
    {"E-mail Message", "Mail from %s about %s", 0, 5},
};

// Puts a in place of the first %s and b in place of any later one, and copies everything else.
// "Call with %s about %s" with "Ann Baker" and "staffing" gives "Call with Ann Baker about
// staffing". Looking at p[1] stays inside the string, because a final '%' is still followed by the
// terminator.
std::string format(const char* pattern, const std::string& a, const std::string& b) {
    std::string out;
    int which = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += which++ == 0 ? a : b;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

// A FILETIME counts units of 100 ns, 600,000,000 to the minute. The sum is made in 64 bits so that
// a carry out of the low half reaches the high half before the two are split again.
FILETIME plusMinutes(FILETIME time, std::uint64_t minutes) {
    std::uint64_t ticks = admin::fileTicks(time) + minutes * 600000000ULL;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

const std::vector<JournalName>& journalNames() {
    // Rows are matched to the members of JournalTags by position alone: the fourth row, 0x8707,
    // becomes duration. Moving a row without its member would file values under the wrong tag, and
    // the size check in fromTags would not notice.
    static const std::vector<JournalName> names = {
        {kLog, 0x8700, nullptr, PT_STRING8},
        {kLog, 0x8706, nullptr, PT_SYSTIME},
        {kLog, 0x8708, nullptr, PT_SYSTIME},
        {kLog, 0x8707, nullptr, PT_LONG},
        {kLog, 0x8712, nullptr, PT_STRING8},
        {kLog, 0x870C, nullptr, PT_LONG},
        {kCommon, 0x8535, nullptr, PT_STRING8},
        {kCommon, 0x8534, nullptr, PT_STRING8},
        {kCommon, 0x8539, nullptr, PT_MV_STRING8},
        {kCommon, 0x853A, nullptr, PT_MV_STRING8},
        {PS_PUBLIC_STRINGS, 0, "Keywords", PT_MV_STRING8},
    };
    return names;
}

JournalTags JournalTags::fromTags(const std::vector<ULONG>& tags) {
    const auto& names = journalNames();
    // Guards the fixed indexes t[0] to t[10] below; a new name needs a new member and a new index
    // there too.
    if (tags.size() != names.size())
        throw std::invalid_argument("kqstore: one tag for each journal name");
    std::vector<ULONG> t;
    // An untyped tag keeps its property id and takes the type from the table: 0x80050000 in the
    // PT_LONG row becomes 0x80050003. A tag that already has a type is left alone.
    for (std::size_t i = 0; i < tags.size(); ++i)
        t.push_back(PROP_TYPE(tags[i]) == PT_UNSPECIFIED ? CHANGE_PROP_TYPE(tags[i], names[i].type)
                                                         : tags[i]);
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10]};
}

JournalTags JournalTags::ofStore(admin::Store store) {
    std::vector<ULONG> tags;
    for (const auto& n : journalNames())
        tags.push_back(n.name ? store.namedTag(n.set, n.name, n.type) : store.namedTag(n.set, n.lid, n.type));
    return fromTags(tags);
}

JournalItem journalItem(const JournalTags& tags, std::uint32_t seed, std::uint32_t index,
                        std::size_t bodyBytes) {
    // Each item has its own generator, so any index can be made without making those before it.
    // The product wraps at 32 bits before the XOR: seed 3 gives 3668339987 for index 0 and
    // 3668339986 for index 1.
    std::mt19937 random(seed * 2654435761u ^ index);
    // Every call uses up one number, so the order and count of the calls below are part of the
    // result; an extra draw changes everything drawn after it.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const Kind& kind = kKinds[pick(std::size(kKinds))];
    const Person& who = kPeople[pick(std::size(kPeople))];
    const Person& also = kPeople[pick(std::size(kPeople))];
    const std::string topic = kTopics[pick(std::size(kTopics))];

    // Items follow each other through the working days of 2024, a few hours apart.
    FILETIME start = plusMinutes(admin::fileTime(2024, 1, 8, 8, 0), index * 97ULL + pick(60));
    // The + 1 makes the upper bound reachable: a phone call gets 2 + pick(44), which is 2 to 45.
    // An e-mail can get 0, and then ends when it starts.
    auto minutes = static_cast<LONG>(kind.minMinutes + pick(kind.maxMinutes - kind.minMinutes + 1));

    std::string body = "Spoke with " + std::string(who.name) + " about " + topic + ". Agreed to follow up.";
    if (bodyBytes) {
        body.clear();
        // Whole sentences are added until the text is long enough, then resize cuts it to exactly
        // bodyBytes, often in the middle of a word.
        while (body.size() < bodyBytes)
            body += "Notes on " + topic + " with " + who.name + ": next steps, open points and dates. ";
        body.resize(bodyBytes);
    }
    admin::Strings contacts{who.name};
    admin::Strings companies{who.company};
    std::vector<admin::Recipient> recipients{admin::recipient(who.name, who.address)};
    // Both point into kPeople, so comparing addresses tells whether the same person was drawn
    // twice. In that case pick(3) is skipped and uses up no number.
    if (&also != &who && pick(3) == 0) {
        contacts.push_back(also.name);
        // Compared as text, not as pointers: Ann Baker and Farid Haddad give two contacts but a
        // single company.
        if (std::string(also.company) != who.company)
            companies.push_back(also.company);
        recipients.push_back(admin::recipient(also.name, also.address));
    }
    admin::Strings categories{kCategories[pick(std::size(kCategories))]};
    // pick(2) stands first so that it is drawn whatever the category; the second test keeps
    // "Business" from being listed twice.
    if (pick(2) == 0 && categories[0] != kCategories[0])
        categories.push_back(kCategories[0]);

    JournalItem item;
    // A braced list is evaluated from left to right, which fixes the order of the draws inside it.
    // Billing runs from "Project 10" to "Project 49". Mileage draws a second number only when the
    // first is 0, giving 5 to 84 km, and is otherwise an empty string.
    item.props = {
        {PR_MESSAGE_CLASS, "IPM.Activity"},
        {PR_SUBJECT, format(kind.subject, who.name, topic)},
        {PR_BODY, body},
        {PR_SENSITIVITY, pick(10) == 0 ? 2 : 0},
        {PR_IMPORTANCE, 1},
        {tags.type, kind.type},
        {tags.typeDescription, kind.type},
        {tags.start, start},
        {tags.end, plusMinutes(start, static_cast<std::uint64_t>(minutes))},
        {tags.duration, minutes},
        {tags.flags, 0},
        {tags.billing, "Project " + std::to_string(10 + pick(40))},
        {tags.mileage, pick(4) == 0 ? std::to_string(5 + pick(80)) + " km" : std::string()},
        {tags.companies, companies},
        {tags.contacts, contacts},
        {tags.keywords, categories},
    };
    item.recipients = std::move(recipients);
    return item;
}

MapiValues::MapiValues(const admin::Props& props) {
    // Each property adds one value and at most one list, so props.size() is room enough for all
    // three vectors and none has to grow.
    values_.reserve(props.size());
    texts_.reserve(props.size());
    longs_.reserve(props.size());
    for (const auto& prop : props) {
        SPropValue v{};
        v.ulPropTag = prop.tag;
        // The branch is chosen by the C++ type held in the value, not by the tag. A held type
        // without a branch still compiles and throws when it is met.
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, LONG>) {
                    // Short and long integers both arrive as LONG, so here the tag decides which
                    // union member is filled.
                    if (PROP_TYPE(prop.tag) == PT_I2)
                        v.Value.i = static_cast<short>(x);
                    else
                        v.Value.l = x;
                } else if constexpr (std::is_same_v<T, bool>)
                    v.Value.b = x;
                else if constexpr (std::is_same_v<T, FILETIME>)
                    v.Value.ft = x;
                else if constexpr (std::is_same_v<T, std::string>)
                    v.Value.lpszA = const_cast<LPSTR>(x.c_str());
                else if constexpr (std::is_same_v<T, admin::Strings>) {
                    // Only the array of pointers is kept here; the characters stay in props.
                    // data() is taken after the last push_back, since growth would move the array.
                    auto& list = texts_.emplace_back();
                    for (const auto& s : x)
                        list.push_back(const_cast<LPSTR>(s.c_str()));
                    v.Value.MVszA.cValues = static_cast<ULONG>(list.size());
                    v.Value.MVszA.lppszA = list.data();
                } else if constexpr (std::is_same_v<T, admin::Longs>) {
                    // Unlike the strings, the numbers themselves are copied, so lpl points into
                    // this object and not into props.
                    auto& list = longs_.emplace_back(x);
                    v.Value.MVl.cValues = static_cast<ULONG>(list.size());
                    v.Value.MVl.lpl = list.data();
                } else
                    throw std::invalid_argument("kqstore: no MAPI value for this property type here");
            },
            prop.value);
        values_.push_back(v);
    }
}

} // namespace kqstore
