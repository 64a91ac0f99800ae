/*
 * Sets up the TLS side of the benchmark server. The context comes from running the openssl
 * command-line tool to write a P-256 key and a two-day self-signed certificate into the folder,
 * then loading both. Each accepted descriptor gets its own server-mode session. Reads report their
 * outcome as read(2) does, so the caller's plain and TLS paths look alike.
 */
#include "bench_tls.h"

#include <cerrno>
#include <cstdlib>
#include <openssl/err.h>
#include <openssl/ssl.h>

std::string BenchCertFile(const std::string& folder)
{
    return folder + "/bench.pem";
}

SSL_CTX* MakeBenchServerContext(const std::string& folder)
{
    const std::string cert = BenchCertFile(folder);
    const std::string key = folder + "/bench.key";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        key + " -out " + cert + " 2>/dev/null";
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // The command runs first and must succeed before either file is loaded. Any failure frees the
    // context and returns null, which the caller must check.
    if (std::system(command.c_str()) != 0 || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // Lets OpenSSL free a session's buffers while it is idle, which keeps memory down across
    // thousands of quiet connections.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    return ctx;
}

SSL* AcceptBenchSession(SSL_CTX* ctx, int fd)
{
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Server mode without a handshake call: the first SSL_read drives the handshake.
    SSL_set_accept_state(ssl);
    return ssl;
}

long ReadBenchSession(SSL* ssl, char* buffer, int size)
{
    // An error left on the thread's queue by another session would be taken for this read's.
    ERR_clear_error();
    const int count = SSL_read(ssl, buffer, size);
    if (count > 0) {
        return count;
    }
    const int error = SSL_get_error(ssl, count);
    // A partial record or an unfinished handshake needs more socket traffic, so it is reported as
    // EAGAIN and the caller waits for the next readiness.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    if (error == SSL_ERROR_ZERO_RETURN) {
        return 0;
    }
    // Every other failure reads as a reset, so the caller closes the connection.
    errno = ECONNRESET;
    return -1;
}
