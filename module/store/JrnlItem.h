// The journal item property set: the sixteen properties of a journal item, how the named ones are
// resolved, and the getters and setters the reader and writer use on the attached message.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "MsgService.h"

class CJournalDateTime;
class CRecipientTable;

// The entries in the order of the item's entry table.
enum JrnlProp : int {
    JP_SUBJECT,
    JP_BODY,
    JP_IMPORTANCE,
    JP_SENSITIVITY,
    JP_JOURNAL_TYPE,
    JP_START,
    JP_END,
    JP_JOURNAL_FLAGS,
    JP_CATEGORIES,
    JP_MILEAGE,
    JP_BILLING,
    JP_JOURNAL_TYPE_DESC,
    JP_COMPANIES,
    JP_CONTACTS,
    JP_DURATION,
    JP_PRIORITY,
    JP_COUNT
};

// Room of the key list, the copies of every stored key property of one record.
constexpr LONG MAX_KEY_PROPS = 255;
// The keys that make two items equal: the subject and the journal start.
constexpr LONG JRNL_KEY_COUNT = 2;

struct PropEntryDef {
    char szName[32];
    LONG lLid;
    ULONG ulPropTag;
    LPSPropValue lpPropValue;
    BOOL bResolved;
    BOOL bLoaded;
    BOOL bKey;
};

class CJournalItem {
public:
    CJournalItem();
    ~CJournalItem();
    CJournalItem(const CJournalItem&) = delete;
    CJournalItem& operator=(const CJournalItem&) = delete;

    // Binding to a folder resolves the named properties through it; raises CKQError.
    bool bind(LPMAPIFOLDER lpFolder, LPMSGSERVICE lpSvc);
    bool unbind();
    // One record: attach its message, get or set, then reset before the caller releases the message.
    bool attach(LPMESSAGE lpMsg);
    bool reset();
    bool getRecipientTable(CRecipientTable** lppTable);
    bool getMatchProps(LPSPropValue* lppKeys, LONG* lpCount);
    // Saves the attached message, through the host's message service when there is one. A save that
    // fails raises CKQError: the record would otherwise be lost without a word.
    bool save();

    // Getters answer false when the message has no value; what they hand out lives until reset.
    bool getSubject(LPSTR* lppszText);
    bool getBody(LPSTR* lppszText);
    bool getMileage(LPSTR* lppszText);
    bool getBilling(LPSTR* lppszText);
    bool getJournalTypeDesc(LPSTR* lppszText);
    bool getSensitivity(LONG* lpValue);
    bool getPriority(LONG* lpValue);
    bool getDuration(LONG* lpMinutes);
    bool getStart(CJournalDateTime* lpStart);
    bool getCompanies(LPSTR* lppszText);
    bool getCategories(LPSTR* lppList, LONG* lpLength);

    // Setters write the property into the message at once; false when nothing was written.
    bool setSubject(LPCSTR lpszText);
    bool setBody(LPCSTR lpszText);
    bool setJournalType(LPCSTR lpszText);
    bool setMileage(LPCSTR lpszText);
    bool setBilling(LPCSTR lpszText);
    bool setJournalTypeDesc(LPCSTR lpszText);
    bool setSensitivity(LONG lValue);
    bool setPriority(LONG lValue);
    bool setDuration(LONG lMinutes);
    bool setStart(const CJournalDateTime& start);
    bool setEnd(const CJournalDateTime& end);
    bool setCompanies(LPCSTR lpszText);
    bool setCategories(LPCSTR lpList, LONG lLength);

    const PropEntryDef& getEntry(JrnlProp eProp) const { return aEntries[eProp]; }
    LPMESSAGE getMessage() const { return lpMessage; }
    LPMAPIFOLDER getFolder() const { return lpMAPIFolder; }
    LPMSGSERVICE getService() const { return lpService; }

private:
    void defineEntries();
    void resolveNames();
    bool loadEntry(PropEntryDef& entry);
    void readAsStream(PropEntryDef& entry);
    LPSPropValue loadedValue(JrnlProp eProp, ULONG ulType);
    bool getText(JrnlProp eProp, LPSTR* lppszText);
    bool getLong(JrnlProp eProp, LONG* lpValue);
    LPSPropValue prepareValue(PropEntryDef& entry);
    bool writeValue(PropEntryDef& entry);
    bool setText(JrnlProp eProp, LPCSTR lpszText);
    bool setLong(JrnlProp eProp, LONG lValue);
    bool setTime(JrnlProp eProp, const CJournalDateTime& time);
    template <class FN> bool setStrings(JrnlProp eProp, ULONG cRoom, FN fnFill);
    void appendKey(const SPropValue& value);
    void freeEntryValues();

    LPMESSAGE lpMessage;
    LPMAPIFOLDER lpMAPIFolder;
    LPMSGSERVICE lpService;
    ULONG lServiceResult;
    LONG lKeyCount;
    LPSPropValue lpKeyList;
    CRecipientTable* lpRecipients;
    PropEntryDef aEntries[JP_COUNT];
};

// Resets the item when the record ends, however it ends; declared after the record's message hold, so
// that the item lets go of what it loaded before the message is released.
class CItemReset {
public:
    explicit CItemReset(CJournalItem* lpItemIn) : lpItem(lpItemIn) {}
    ~CItemReset() { lpItem->reset(); }
    CItemReset(const CItemReset&) = delete;
    CItemReset& operator=(const CItemReset&) = delete;

private:
    CJournalItem* lpItem;
};
