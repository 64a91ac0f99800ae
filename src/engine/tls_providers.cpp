#include "engine/tls_providers.h"

#include <openssl/provider.h>

void LoadTlsProviders()
{
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself.
    static const bool loaded = [] {
        OSSL_PROVIDER_load(nullptr, "default");
        return OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
    }();
    (void)loaded;
}
