// IMessage: a working copy of the message's properties and recipients that reaches the store only on
// SaveChanges; a new message joins its folder on its first save.
#include <algorithm>

#include "calls.h"
#include "objects.h"
#include "propobject.h"
#include "table.h"

namespace kqmapi::detail {
namespace {

// Lets a client edit a message in private and store it as a whole. The constructor fills the
// working copy from a record, or with defaults for a new message. Property writes and
// ModifyRecipients change only that copy, and commit hands it to saveMessage. The open tables
// share rows_ with the message, so recipient changes must be followed by refreshRecipientRows.
// Values derived from the copy are cached in computed_, which has to be reset whenever something
// they depend on changes.
const std::vector<ULONG> kRecipientColumns = {PR_ROWID,         PR_RECIPIENT_TYPE, PR_DISPLAY_NAME,
                                              PR_EMAIL_ADDRESS, PR_ADDRTYPE,       PR_ENTRYID};
const std::vector<ULONG> kAttachmentColumns = {PR_INSTANCE_KEY};

// The rows of the message's recipient table, and the (always empty) attachment table.
struct MessageRows {
    RowSource recipients;
    RowSource attachments;
};

// Each object has its own copy, so two objects open on one record do not see each other's unsaved
// edits.
class MessageObject final : public PropObject<IMessage> {
public:
    // A null record means a new message. The hold comes before the deleted check and before the
    // copying, so a writer that holds at once copies the state it will later save over.
    MessageObject(std::shared_ptr<FolderNode> folder, std::shared_ptr<MessageRecord> record, bool writable,
                  bool holdNow)
        : PropObject("IMessage"), folder_(std::move(folder)), store_(folder_->store.lock()),
          record_(std::move(record)), writable_(writable), rows_(std::make_shared<MessageRows>()) {
        // A message being written keeps other processes' writes out until it is released, so what its
        // writer looks up before the save still holds when it saves.
        if (writable_ && holdNow)
            hold_ = WriteHold(store_);
        if (record_ && record_->deleted) // gone while the lock was waited for
            throw StoreError(MAPI_E_OBJECT_DELETED, "the message was deleted by another process");
        if (record_) {
            // A stored message keeps its order value; a new one draws its value here and not at
            // the save. Each later save passes the same value.
            order_ = record_->order;
            props_ = storedMessageProps(*record_);
            recipients_ = recipientsOf(*record_);
            nextRowId_ = nextRowId(recipients_);
        } else {
            order_ = nextOrder();
            applyNewMessageDefaults(props_);
        }
        refreshRecipientRows();
    }

    STDMETHODIMP GetAttachmentTable(ULONG, LPMAPITABLE* lppTable) override try {
        if (lppTable)
            *lppTable = nullptr;
        KQ_CALL(nullptr, "GetAttachmentTable");
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        *lppTable = new Table(rows_, rows_->attachments, kAttachmentColumns);
        return kqCall.done(S_OK);
    }
    KQ_GUARD
    STDMETHODIMP OpenAttach(ULONG, LPCIID, ULONG, LPATTACH*) override KQ_NO_SUPPORT(nullptr, "OpenAttach");
    STDMETHODIMP CreateAttach(LPCIID, ULONG, ULONG*, LPATTACH*) override
        KQ_NO_SUPPORT(nullptr, "CreateAttach");
    STDMETHODIMP DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
        KQ_NO_SUPPORT(nullptr, "DeleteAttach");

    // Shows the working recipients, including those not yet saved.
    STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE* lppTable) override try {
        if (lppTable)
            *lppTable = nullptr;
        KQ_CALL(nullptr, "GetRecipientTable");
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        *lppTable = new Table(rows_, rows_->recipients, kRecipientColumns);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) override try {
        KQ_CALL(nullptr, "ModifyRecipients");
        if (!lpMods || (ulFlags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)))
            return MAPI_E_INVALID_PARAMETER;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        computed_.reset(); // the display lists follow the recipients
        // The first pass converts and checks all entries without touching recipients_, so a bad
        // value or a refused recipient in this pass leaves the list as it was.
        std::vector<PropMap> entries;
        for (ULONG i = 0; i < lpMods->cEntries; ++i) {
            const ADRENTRY& entry = lpMods->aEntries[i];
            if (entry.cValues && !entry.rgPropVals)
                return MAPI_E_INVALID_PARAMETER;
            PropMap recipient;
            for (ULONG v = 0; v < entry.cValues; ++v) {
                ULONG type = PROP_TYPE(entry.rgPropVals[v].ulPropTag);
                // These types carry no value. Rows read from a table can hold PT_ERROR for a
                // missing column, and skipping it lets a caller pass such a row back.
                if (type == PT_ERROR || type == PT_NULL)
                    continue;
                std::optional<Prop> prop;
                if (propFromValue(entry.rgPropVals[v], prop) != S_OK)
                    return MAPI_E_INVALID_PARAMETER;
                putProp(recipient, std::move(*prop));
            }
            if (HRESULT refusal =
                    recipientRefusal(textOf(recipient, PR_DISPLAY_NAME), textOf(recipient, PR_EMAIL_ADDRESS));
                refusal != S_OK)
                return refusal;
            applyRecipientDefaults(recipient);
            entries.push_back(std::move(recipient));
        }
        // The flags are ranked, not combined: remove goes before modify, and either one makes the
        // add flag irrelevant.
        if (ulFlags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) {
            for (auto& entry : entries) {
                const Prop* rowId = findProp(entry, PR_ROWID);
                if (!rowId)
                    return MAPI_E_INVALID_PARAMETER;
                auto it = std::find_if(recipients_.begin(), recipients_.end(), [&](const PropMap& r) {
                    const Prop* id = findProp(r, PR_ROWID);
                    return id && std::get<LONG>(id->value) == std::get<LONG>(rowId->value);
                });
                if (it == recipients_.end())
                    return MAPI_E_NOT_FOUND;
                // A modify replaces the whole row and does not merge, so properties the entry
                // leaves out are lost.
                if (ulFlags & MODRECIP_REMOVE)
                    recipients_.erase(it);
                else
                    *it = std::move(entry);
            }
        } else {
            // Without any flag the entries replace the list. The id counter is not reset: if a new
            // message was given rows 0, 1 and 2, replacing them with two recipients yields ids 3
            // and 4, so an old id cannot hit a new recipient.
            if (!(ulFlags & MODRECIP_ADD))
                recipients_.clear();
            for (auto& entry : entries) {
                putProp(entry, Prop(PR_ROWID, static_cast<long long>(nextRowId_++)));
                recipients_.push_back(std::move(entry));
            }
        }
        // Tables are built on rows_ and not on recipients_, so they would miss the change without
        // this.
        refreshRecipientRows();
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP SubmitMessage(ULONG) override KQ_NO_SUPPORT(nullptr, "SubmitMessage");
    STDMETHODIMP SetReadFlag(ULONG) override KQ_NO_SUPPORT(nullptr, "SetReadFlag");

protected:
    bool supports(REFIID riid) const override {
        return IsEqualIID(riid, IID_IMessage) || IsEqualIID(riid, IID_IMAPIProp);
    }
    const PropMap& stored() const override { return props_; }
    PropMap& storedForWrite() override { return props_; } // each writer calls changed() after
    void computed(PropMap& out) const override {
        // Once saved, the record knows the current folder, which may differ from folder_ after a
        // move.
        auto folder = record_ ? record_->folder.lock() : folder_;
        out = messageComputed(*store_, folder.get(), record_.get(), props_, recipients_);
    }
    // A reader asks for one property a call; the computed ones are made once until the message changes.
    const PropMap& computedValues(std::optional<PropMap>&) const override {
        // The reference returned points into computed_ and is valid only until the next reset. The
        // values are built in a local map first, so an exception leaves the cache empty and not
        // half filled.
        if (!computed_) {
            PropMap values;
            computed(values);
            computed_ = std::move(values);
        }
        return *computed_;
    }
    bool isComputed(ULONG tag) const override { return isComputedMessageTag(tag); }
    bool canWrite() const override { return writable_; }
    // Unlike a folder, a message stores nothing here; only the cached values are dropped.
    void changed() override { computed_.reset(); }
    HRESULT commit(ULONG) override {
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        if (record_ && record_->deleted)
            return MAPI_E_OBJECT_DELETED;
        auto folder = record_ ? record_->folder.lock() : folder_;
        if (!folder || folder->deleted)
            return MAPI_E_OBJECT_DELETED;
        // A message opened without an immediate hold takes it at its first save and keeps it
        // afterwards, since commit does not give it back.
        if (!hold_)
            hold_ = WriteHold(store_);
        if (record_ && record_->deleted) // by another process, seen as the lock was taken
            return MAPI_E_OBJECT_DELETED;
        // Keeping the returned record makes the next save update the same message instead of
        // adding another.
        record_ = saveMessage(*folder, record_, order_, props_, recipients_);
        computed_.reset(); // a first save gives the message its entry id and keys
        return S_OK;
    }
    StoreNode* nameStore() const override { return store_.get(); }

private:
    // Rebuilds the rows from scratch. Every recipient must have a PR_ROWID, because the lookup
    // result is used without a null check; ModifyRecipients sees to this by assigning ids on add
    // and demanding them on modify.
    void refreshRecipientRows() {
        rows_->recipients.clear();
        for (const auto& recipient : recipients_) {
            // The row id doubles as the row's order, so a modified recipient keeps its order
            // value.
            auto order = static_cast<std::uint64_t>(std::get<LONG>(findProp(recipient, PR_ROWID)->value));
            rows_->recipients.put(makeRow(order, recipientRow(recipient)));
        }
    }

    std::shared_ptr<FolderNode> folder_; // where a new message is saved
    std::shared_ptr<StoreNode> store_;
    std::shared_ptr<MessageRecord> record_; // null until the first save
    bool writable_;
    std::uint64_t order_ = 0;
    PropMap props_;
    std::vector<PropMap> recipients_;
    LONG nextRowId_ = 0;
    // Shared because a table may outlive the message object it came from.
    std::shared_ptr<MessageRows> rows_;
    mutable std::optional<PropMap> computed_; // null once the message changes
    WriteHold hold_;                          // last: released after everything else of the message
};

} // namespace

// The constructor can throw StoreError when the record has been deleted, so the caller needs a
// guard. holdNow has no effect unless writable is set.
IMessage* newMessageObject(std::shared_ptr<FolderNode> folder, std::shared_ptr<MessageRecord> record,
                           bool writable, bool holdNow) {
    return new MessageObject(std::move(folder), std::move(record), writable, holdNow);
}

} // namespace kqmapi::detail
