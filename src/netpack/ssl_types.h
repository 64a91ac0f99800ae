#pragma once

#include <openssl/types.h>

// The library declares these in its large TLS header only.
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_method_st SSL_METHOD;
