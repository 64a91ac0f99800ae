#include "engine/tls_providers.h"

#include <initializer_list>
#include <openssl/provider.h>

namespace {

// Holds the providers for the life of the process; unloading them at exit lets OpenSSL free them.
class TlsProviders
{
public:
    TlsProviders()
        // Loading any provider explicitly stops OpenSSL from loading the default one by itself.
        : default_(OSSL_PROVIDER_load(nullptr, "default")), legacy_(OSSL_PROVIDER_load(nullptr, "legacy"))
    {
    }
    ~TlsProviders()
    {
        for (OSSL_PROVIDER* provider : {legacy_, default_}) {
            if (provider != nullptr) {
                OSSL_PROVIDER_unload(provider);
            }
        }
    }
    TlsProviders(const TlsProviders&) = delete;
    TlsProviders& operator=(const TlsProviders&) = delete;

private:
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
};

} // namespace

void LoadTlsProviders()
{
    static const TlsProviders providers;
}
