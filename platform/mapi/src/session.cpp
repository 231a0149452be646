// IMAPISession over the stores of the profile (and those added to it), and the profile itself.
#include <cstdlib>

#include "file/files.h"
#include "objects.h"
#include "settings.h"
#include "table.h"

namespace kqmapi::detail {
namespace {

// The columns a stores table shows until its caller sets others. The rows made in addStore also
// hold PR_RESOURCE_FLAGS and PR_PROVIDER_DISPLAY, which a caller gets by asking for them in
// SetColumns.
const std::vector<ULONG> kStoresColumns = {PR_INSTANCE_KEY,  PR_ENTRYID,    PR_DISPLAY_NAME,
                                           PR_DEFAULT_STORE, PR_RECORD_KEY, PR_OBJECT_TYPE};

// A session holds its own list of stores and a row source with one row per store. Entry ids are
// resolved against that list, so a store of the profile that was not given to this session is not
// found through it.
class SessionObject final : public ComObject<IMAPISession> {
public:
    // The session counts itself in the profile and remembers the profile's generation, so that it
    // later takes itself off the same count it was added to.
    explicit SessionObject(std::vector<std::shared_ptr<StoreNode>> stores)
        : ComObject("IMAPISession"), storesTable_(std::make_shared<RowSource>()),
          generation_(profile().generation) {
        ++profile().openSessions;
        for (auto& store : stores)
            addStore(store);
    }
    // A session that was logged off has already left the count, and one from an earlier generation
    // must not lower the count of the present one.
    ~SessionObject() override {
        if (!loggedOff_ && generation_ == profile().generation)
            --profile().openSessions;
    }

    // Adds the store and its table row together. The same node given twice is ignored, so a store
    // has one row. Tables that are already open gain the row too, since they observe the row
    // source.
    void addStore(const std::shared_ptr<StoreNode>& store) {
        for (const auto& known : stores_)
            if (known == store)
                return;
        stores_.push_back(store);
        // The row is a snapshot: the name and the default flag are those the store has at this
        // moment.
        PropMap values;
        Binary id = storeEntryId(*store);
        putProp(values, Prop(PR_INSTANCE_KEY, uidBytes(store->uid)));
        putProp(values, Prop(PR_ENTRYID, id));
        putProp(values, Prop(PR_RECORD_KEY, uidBytes(store->uid)));
        // A store without a display name still gets the column, so that readers of the table find
        // a value for it.
        const Prop* name = findProp(store->props, PR_DISPLAY_NAME);
        putProp(values, name ? *name : Prop(PR_DISPLAY_NAME, ""));
        putProp(values, Prop(PR_DEFAULT_STORE, isDefaultStore(*store)));
        putProp(values, Prop(PR_OBJECT_TYPE, static_cast<long long>(MAPI_STORE)));
        putProp(values, Prop(PR_RESOURCE_FLAGS, isDefaultStore(*store) ? 1 : 0));
        putProp(values, Prop(PR_PROVIDER_DISPLAY, "KQ memory store"));
        // The store was pushed before this, so the first row has order 1, the second 2, and so on.
        // Nothing is taken out of stores_, which keeps these orders unique and ascending.
        storesTable_->put(makeRow(stores_.size(), values));
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override KQ_NO_SUPPORT(nullptr, "GetLastError");

    // The table is given the row source twice: as a shared owner, which keeps the rows alive when
    // the session goes before the table, and as the source it reads and observes.
    STDMETHODIMP GetMsgStoresTable(ULONG, LPMAPITABLE* lppTable) override try {
        if (lppTable)
            *lppTable = nullptr;
        KQ_CALL(nullptr, "GetMsgStoresTable");
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        *lppTable = new Table(storesTable_, *storesTable_, kStoresColumns);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP OpenMsgStore(ULONG_PTR, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                              ULONG ulFlags, LPMDB* lppMDB) override try {
        if (lppMDB)
            *lppMDB = nullptr;
        KQ_CALL(nullptr, "OpenMsgStore");
        if (!lppMDB || !lpEntryID)
            return MAPI_E_INVALID_PARAMETER;
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        // Only a store's own entry id is accepted here. The id of a folder or message is refused
        // as invalid, while a well-formed id of a store outside this session is answered with not
        // found.
        auto parsed = parseEntryId(cbEntryID, lpEntryID);
        if (!parsed || parsed->kind != EntryKind::store)
            return MAPI_E_INVALID_ENTRYID;
        auto store = storeOf(parsed->store);
        if (!store)
            return MAPI_E_NOT_FOUND;
        // The interface is checked before the store object is made, so a refusal leaves nothing to
        // release. Without MDB_WRITE or MAPI_BEST_ACCESS the store opens read-only.
        if (!interfaceOk(lpInterface, {&IID_IMsgStore, &IID_IMAPIProp}))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        *lppMDB = newStoreObject(store, (ulFlags & (MDB_WRITE | MAPI_BEST_ACCESS)) != 0);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP OpenAddressBook(ULONG_PTR, LPCIID lpInterface, ULONG, LPADRBOOK* lppAdrBook) override try {
        if (lppAdrBook)
            *lppAdrBook = nullptr;
        KQ_CALL(nullptr, "OpenAddressBook");
        if (!lppAdrBook)
            return MAPI_E_INVALID_PARAMETER;
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        if (!interfaceOk(lpInterface, {&IID_IAddrBook, &IID_IMAPIProp}))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        *lppAdrBook = newAddressBookObject();
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override
        KQ_NO_SUPPORT(nullptr, "OpenProfileSection");
    STDMETHODIMP GetStatusTable(ULONG, LPMAPITABLE*) override KQ_NO_SUPPORT(nullptr, "GetStatusTable");

    STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                           ULONG* lpulObjType, LPUNKNOWN* lppUnk) override try {
        if (lppUnk)
            *lppUnk = nullptr;
        KQ_CALL(nullptr, "OpenEntry");
        // An empty entry id is refused, as a session has no root of its own; openEntryIn would
        // take it for the root folder of one store.
        if (!lppUnk || !lpulObjType || !lpEntryID || cbEntryID == 0)
            return MAPI_E_INVALID_PARAMETER;
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        auto parsed = parseEntryId(cbEntryID, lpEntryID);
        if (!parsed)
            return MAPI_E_UNKNOWN_ENTRYID;
        auto store = storeOf(parsed->store);
        if (!store)
            return MAPI_E_UNKNOWN_ENTRYID;
        // Store ids are handled here because openEntryIn refuses them. The store opens writable
        // whatever the flags say.
        if (parsed->kind == EntryKind::store) {
            if (!interfaceOk(lpInterface, {&IID_IMsgStore, &IID_IMAPIProp}))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            *lpulObjType = MAPI_STORE;
            *lppUnk = newStoreObject(store, true);
            return kqCall.done(S_OK);
        }
        // The store counts as writable, so the flags alone decide whether the folder or message is
        // opened for writing.
        return kqCall.done(
            openEntryIn(store, true, cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk));
    }
    KQ_GUARD

    STDMETHODIMP CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG,
                                 ULONG* lpulResult) override try {
        KQ_CALL(nullptr, "CompareEntryIDs");
        return kqCall.done(compareEntryIds(cb1, id1, cb2, id2, lpulResult));
    }
    KQ_GUARD

    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override
        KQ_NO_SUPPORT(nullptr, "Advise");
    STDMETHODIMP Unadvise(ULONG_PTR) override KQ_NO_SUPPORT(nullptr, "Unadvise");
    STDMETHODIMP MessageOptions(ULONG_PTR, ULONG, LPSTR, LPMESSAGE) override
        KQ_NO_SUPPORT(nullptr, "MessageOptions");
    STDMETHODIMP QueryDefaultMessageOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override
        KQ_NO_SUPPORT(nullptr, "QueryDefaultMessageOpt");
    STDMETHODIMP EnumAdrTypes(ULONG, ULONG*, LPSTR**) override KQ_NO_SUPPORT(nullptr, "EnumAdrTypes");
    STDMETHODIMP QueryIdentity(ULONG*, LPENTRYID*) override KQ_NO_SUPPORT(nullptr, "QueryIdentity");

    STDMETHODIMP Logoff(ULONG_PTR, ULONG, ULONG) override try {
        KQ_CALL(nullptr, "Logoff");
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        // Set before the count is lowered, so that the destructor does not lower it a second time.
        // The session object lives on, but its open calls answer MAPI_E_END_OF_SESSION from now
        // on.
        loggedOff_ = true;
        if (generation_ == profile().generation)
            --profile().openSessions;
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP SetDefaultStore(ULONG, ULONG, LPENTRYID) override KQ_NO_SUPPORT(nullptr, "SetDefaultStore");
    STDMETHODIMP AdminServices(ULONG, LPSERVICEADMIN*) override KQ_NO_SUPPORT(nullptr, "AdminServices");
    STDMETHODIMP ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG,
                          ULONG, LPSTR) override KQ_NO_SUPPORT(nullptr, "ShowForm");
    STDMETHODIMP PrepareForm(LPCIID, LPMESSAGE, ULONG*) override KQ_NO_SUPPORT(nullptr, "PrepareForm");

protected:
    bool supports(REFIID riid) const override { return IsEqualIID(riid, IID_IMAPISession); }

private:
    // Finds a store of this session by its uid; null when it has none with that uid.
    std::shared_ptr<StoreNode> storeOf(const MAPIUID& uid) const {
        for (const auto& store : stores_)
            if (sameUid(store->uid, uid))
                return store;
        return nullptr;
    }

    std::vector<std::shared_ptr<StoreNode>> stores_;
    // Shared with the tables opened on it, which may outlive the session.
    std::shared_ptr<RowSource> storesTable_;
    bool loggedOff_ = false;
    // The profile's generation when the session was made; the session touches openSessions later
    // only while the two still agree.
    unsigned generation_;
};

} // namespace

IMAPISession* newSessionObject(std::vector<std::shared_ptr<StoreNode>> stores) {
    return new SessionObject(std::move(stores));
}

// Answers false for a null session or one of another implementation, which the cast turns into
// null. A store the session already has counts as success.
bool addStoreToSession(LPMAPISESSION session, const std::shared_ptr<StoreNode>& store) {
    auto* object = dynamic_cast<SessionObject*>(session);
    if (!object)
        return false;
    object->addStore(store);
    return true;
}

// One profile for the whole process, made on the first call.
Profile& profile() {
    static Profile p;
    return p;
}

// Answers the default store, making one only when the profile has no store at all. With stores but
// no default, the first of them becomes the default and stays so for later calls.
std::shared_ptr<StoreNode> ensureDefaultStore() {
    Profile& p = profile();
    if (p.stores.empty()) {
        admin::StoreOptions options;
        options.file = effectiveDefaultStoreFile();
        // The store is made before the profile is touched: if this throws, the profile is still
        // empty and the next call tries again.
        auto store = newStore(effectiveDefaultStoreName(), options);
        p.stores.push_back(store);
        p.defaultStore = store;
    }
    if (!p.defaultStore)
        p.defaultStore = p.stores.front();
    return p.defaultStore;
}

// Compares the node's address, not its uid, and is false for any store while no default is set.
bool isDefaultStore(const StoreNode& store) {
    return profile().defaultStore.get() == &store;
}

Settings& settings() {
    static Settings s;
    return s;
}

std::string effectiveDefaultStoreFile() {
    // An explicit setting wins even when it holds an empty path, which is why it is an optional
    // rather than a plain string.
    if (settings().defaultStoreFile)
        return *settings().defaultStoreFile;
    // An empty variable counts as unset. The value ":memory:" becomes an empty path, and anything
    // else is used as the path unchanged.
    if (auto env = file::environment("KQMAPI_STORE"); env && !env->empty())
        return *env == ":memory:" ? std::string() : *env;
    const std::string folder = file::defaultStoreFolder();
    // A folder that cannot be made fails the store's open, which names the file.
    file::makeDirectories(folder);
    return file::joinPath(folder, "Mailbox.kqstore");
}

std::string effectiveDefaultStoreName() {
    // Here an empty setting means unset, unlike the file setting above. The environment comes
    // next, and an empty variable is passed over as well.
    if (!settings().defaultStoreName.empty())
        return settings().defaultStoreName;
    if (const char* env = std::getenv("KQMAPI_PROFILE"); env && *env)
        return env;
    return "Mailbox";
}

} // namespace kqmapi::detail
