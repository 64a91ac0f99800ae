#pragma once

#include <openssl/types.h>

// The library declares its session type in its large TLS header only.
typedef struct ssl_session_st SSL_SESSION;
