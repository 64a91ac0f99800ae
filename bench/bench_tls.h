#pragma once

#include <openssl/types.h>
#include <string>

// The TLS side of the benchmark's counting server: a context with a certificate made for the run, and
// reads that decrypt on a non-blocking connection.

// A server context with a fresh self-signed certificate for 127.0.0.1 written into the folder.
SSL_CTX* MakeBenchServerContext(const std::string& folder);
// That certificate's file, which a client may trust as its CA bundle.
std::string BenchCertFile(const std::string& folder);
// A TLS session over an accepted connection; its handshake runs within the reads.
SSL* AcceptBenchSession(SSL_CTX* ctx, int fd);
// As read(2): bytes, 0 at the end, -1 with errno EAGAIN when nothing more is there now.
long ReadBenchSession(SSL* ssl, char* buffer, int size);
