// A MAPI session of the host's own.
#include <cstdio>

#include <kqmapi.h>
#include <kqmapi_admin.h>

#include "convhost/Host.h"

namespace convhost {
std::string hexResult(long hr) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

Session::Session() {
    MAPIINIT_0 init = {MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
    HRESULT hr = MAPIInitialize(&init);
    if (FAILED(hr))
        throw HostError("MAPIInitialize failed with " + hexResult(hr));
    hr = MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                     &lpSession_);
    if (FAILED(hr) || lpSession_ == nullptr) {
        MAPIUninitialize();
        // A store file that failed says why (not a store, damaged, busy ...); the result alone does not.
        const std::string reason = kqmapi::admin::lastStoreError();
        throw HostError("the logon to the default profile failed with " + hexResult(hr) +
                        (reason.empty() ? std::string() : ": " + reason));
    }
}

Session::~Session() {
    lpSession_->Logoff(0, 0, 0);
    lpSession_->Release();
    MAPIUninitialize();
}

} // namespace convhost
