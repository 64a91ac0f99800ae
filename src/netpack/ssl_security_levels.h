#pragma once

#include "netpack/ssl_security.h"

#include <openssl/types.h>

// Puts a security level on a TLS context: the protocol versions it allows, its cipher list and the
// library's security level. "Ignore" leaves the context as it is.
void ApplyCliSecurity(SSL_CTX* ctx, TSslCliSecurity level);
void ApplySrvSecurity(SSL_CTX* ctx, TSslSrvSecurity level);
