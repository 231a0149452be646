// Where the platform has no file backend, a store lives in memory only.
#include "model.h"

namespace kqmapi::detail {

std::unique_ptr<StoreBackend> makeFileBackend(const admin::StoreOptions& options) {
    throw StoreError(MAPI_E_NO_SUPPORT, options.file + ": store files are not available on this platform");
}

} // namespace kqmapi::detail

kqmapi::admin::StoreFileCheck kqmapi::admin::checkStoreFile(const std::string& file) {
    throw kqmapi::admin::StoreFileError(MAPI_E_NO_SUPPORT,
                                        file + ": store files are not available on this platform");
}
