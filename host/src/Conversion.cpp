// One instance of the module and the callbacks it calls while an entry point runs.
#include <cstddef>
#include <cstring>
#include <deque>

#include "convhost/MessageService.h"
#include "convhost/Host.h"

namespace convhost {
namespace {

// What the callbacks of the running entry point fill or answer from; set only during the call.
struct CallbackScope {
    std::vector<FieldInfoDef>* fields = nullptr;
    std::vector<DeliveredValue>* delivered = nullptr;
    const Record* writeRecord = nullptr;
    std::deque<FieldValueDef>* answers = nullptr;
    std::vector<std::int16_t>* asked = nullptr;
};

thread_local CallbackScope* lpScope = nullptr;

class ScopeGuard {
public:
    explicit ScopeGuard(CallbackScope& scope) : previous_(lpScope) { lpScope = &scope; }
    ~ScopeGuard() { lpScope = previous_; }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    CallbackScope* previous_;
};

// The callbacks run inside the module's frames, which no exception may cross: a failure of the host's
// own (memory running out as it copies) becomes a result instead.
constexpr std::int16_t CALLBACK_FAILED = -1;

std::int32_t KRM_CALL onMapField(const FieldInfoDef* lpInfo) noexcept {
    try {
        if (lpScope != nullptr && lpScope->fields != nullptr && lpInfo != nullptr)
            lpScope->fields->push_back(*lpInfo);
        return 0;
    } catch (...) {
        return CALLBACK_FAILED;
    }
}

std::int16_t KRM_CALL onPutField(const FieldValueDef* lpValue) noexcept try {
    CallbackScope* scope = lpScope; // one look at the thread's variable
    if (scope == nullptr || scope->delivered == nullptr || lpValue == nullptr)
        return 0;
    // Made in its place in the record: no value is built to be moved there.
    DeliveredValue& d = scope->delivered->emplace_back();
    try {
        d.def = *lpValue;
        // The head holds the descriptor's first bytes: its number and kind are read where they lie.
        static_assert(offsetof(FieldInfoDef, nDataKind) + sizeof(std::int16_t) <= FIELD_HEAD_SIZE);
        std::memcpy(&d.value.nFieldNo, lpValue->abHead + offsetof(FieldInfoDef, nFieldNo),
                    sizeof(std::int16_t));
        std::memcpy(&d.value.nDataKind, lpValue->abHead + offsetof(FieldInfoDef, nDataKind),
                    sizeof(std::int16_t));
        if (lpValue->lpValue != nullptr && lpValue->lLength > 0) {
            const auto* p = static_cast<const std::uint8_t*>(lpValue->lpValue);
            d.value.bytes.assign(p, p + lpValue->lLength);
        }
    } catch (...) {
        scope->delivered->pop_back(); // no half-copied value stays in the record
        throw;
    }
    return 0;
} catch (...) {
    return CALLBACK_FAILED;
}

std::int16_t KRM_CALL onGetField(const FieldValueDef** lppValue, std::int16_t nFieldNo, std::int32_t,
                                 std::int32_t) noexcept try {
    if (lpScope == nullptr || lpScope->writeRecord == nullptr || lppValue == nullptr)
        return KRM_NO_FIELD_VALUE;
    lpScope->asked->push_back(nFieldNo);
    const FieldValue* value = lpScope->writeRecord->find(nFieldNo);
    if (value == nullptr)
        return KRM_NO_FIELD_VALUE;
    FieldValueDef def{};
    def.lLength = static_cast<std::int32_t>(value->bytes.size());
    def.lpValue = value->bytes.data();
    lpScope->answers->push_back(def);
    *lppValue = &lpScope->answers->back();
    return KRM_OK;
} catch (...) {
    return KRM_NO_FIELD_VALUE; // the value can't be handed over: the field goes without
}

} // namespace

Conversion::Conversion(Module& module, ConversionOptions options)
    : module_(module), options_(std::make_unique<HandleBlock>(sizeof(OptionBlockDef))) {
    OptionBlockDef block{};
    if (options.messageService) {
        service_ = std::make_unique<MessageService>(options.session);
        block.lpService = service_->object();
    }
    options_->setData(&block, sizeof(block));
    inst_.hOptions = options_->handle();
    fileSpec_.lpSession = options.session;
    initResult_ = module_.entry().initialize(&inst_, &fileSpec_, options.initArg3, options.initArg4);
    // A failed initialisation leaves no instance: ending one later could end another conversion's.
    alive_ = initResult_ == KRM_OK;
}

Conversion::~Conversion() {
    if (alive_)
        terminate();
}

KRMRESULT Conversion::openForMap(const std::string& name) {
    fileName_ = name;
    fileSpec_.lpszFileName = fileName_.c_str();
    return module_.entry().openFileForMap(&inst_, &fileSpec_);
}

KRMRESULT Conversion::mapInfo(std::vector<FieldInfoDef>& fields, MapInfoDef& info) {
    CallbackScope scope;
    scope.fields = &fields;
    ScopeGuard guard(scope);
    return module_.entry().getMapInfo(&inst_, &onMapField, &info);
}

KRMRESULT Conversion::putMapInfo(std::int16_t dupMode) {
    MapInfoDef info{};
    info.nDupMode = dupMode;
    return module_.entry().putMapInfo(&inst_, nullptr, &info);
}

KRMRESULT Conversion::open(const std::string& name) {
    fileName_ = name;
    fileSpec_.lpszFileName = fileName_.c_str();
    return module_.entry().openFile(&inst_, &fileSpec_, nullptr);
}

KRMRESULT Conversion::readRecord(std::int16_t kind, std::int16_t number, std::vector<DeliveredValue>& out) {
    CallbackScope scope;
    scope.delivered = &out;
    ScopeGuard guard(scope);
    RecordRequestDef request{};
    request.lpfnPutField = &onPutField;
    request.nRequest = kind;
    request.nRecordNo = number;
    request.nPercent = percent_;
    const KRMRESULT n = module_.entry().getRecord(&inst_, &request);
    percent_ = request.nPercent;
    return n;
}

KRMRESULT Conversion::writeRecord(const Record& record) {
    std::deque<FieldValueDef> answers;
    asked_.clear();
    CallbackScope scope;
    scope.writeRecord = &record;
    scope.answers = &answers;
    scope.asked = &asked_;
    ScopeGuard guard(scope);
    return module_.entry().putRecord(&inst_, reinterpret_cast<void*>(&onGetField));
}

KRMRESULT Conversion::close() {
    return module_.entry().closeFile(&inst_, nullptr, nullptr);
}

KRMRESULT Conversion::terminate() {
    alive_ = false;
    return module_.entry().terminate(&inst_);
}

KRMRESULT Conversion::abort() {
    alive_ = false;
    return module_.entry().abort(&inst_);
}

OptionBlockDef Conversion::options() const {
    OptionBlockDef block{};
    const std::vector<std::uint8_t> bytes = options_->data();
    std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof(block)));
    return block;
}

} // namespace convhost
