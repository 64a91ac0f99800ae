/*
 * Tests the HTTP parts of an OCSP query and the query itself. ReadHttpResponse is fed table cases
 * made of the bytes received and whether the connection has ended. It must report Done with the
 * body, Incomplete, or Failed with a problem text. OcspHttpRequest must build an HTTP/1.0 POST.
 * TOcspQuery is run against a local server that answers, fails or stays silent. Each run checks
 * the problem text, the body and the request line. Start must also refuse certificates that name
 * no responder or name one not reached over HTTP.
 */
#include "netpack/ocsp_http.h"
#include "netpack/ocsp_query.h"
#include "test_certs.h"
#include "wait_until.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/x509.h>

namespace {

struct HttpCase
{
    std::string received;
    bool ended;
    THttpReading reading;
    std::string result; // the body, or the problem
};

TEST(OcspHttp, ReadsTheAnswerAndRefusesWhatIsNoneOrTooLong)
{
    const std::string header200 = "HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\n";
    // Header names match regardless of case and need no space after the colon, and bytes past
    // Content-Length are dropped. With no length, the body runs to the end of the connection, so
    // it stays Incomplete until the connection ends. An end before the header is complete, or
    // before the full length arrives, is "Cut Short". A length of 999999 is refused before any
    // body arrives, and a 9000-byte header with no end is refused as too long.
    const std::vector<HttpCase> cases = {
        {header200 + "Content-Length: 3\r\n\r\nabc", false, THttpReading::Done, "abc"},
        {header200 + "content-length:3\r\n\r\nabcdef", false, THttpReading::Done, "abc"},
        {header200 + "Content-Length: 5\r\n\r\nab", false, THttpReading::Incomplete, ""},
        {header200 + "Content-Length: 5\r\n\r\nab", true, THttpReading::Failed, "Response Cut Short"},
        {header200 + "\r\nwhole body", false, THttpReading::Incomplete, ""},
        {header200 + "\r\nwhole body", true, THttpReading::Done, "whole body"},
        {header200, false, THttpReading::Incomplete, ""},
        {header200, true, THttpReading::Failed, "Response Cut Short"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, THttpReading::Failed,
         "HTTP Status 404 Not Found"},
        {"SSH-2.0-OpenSSH\r\n\r\n", false, THttpReading::Failed, "Not an HTTP Response"},
        {header200 + "Content-Length: 999999\r\n\r\n", false, THttpReading::Failed, "Response Too Long"},
        {header200 + "Content-Length: -1\r\n\r\n", false, THttpReading::Failed,
         "Response Length Not Readable: -1"},
        {header200 + "\r\n" + std::string(200000, 'x'), false, THttpReading::Failed, "Response Too Long"},
        {"HTTP/1.0 200 OK\r\n" + std::string(9000, 'x'), false, THttpReading::Failed,
         "Response Header Too Long"},
    };
    for (const HttpCase& given : cases) {
        std::string body;
        std::string problem;
        EXPECT_EQ(ReadHttpResponse(given.received, given.ended, body, problem), given.reading)
            << given.received.substr(0, 80);
        // The body is compared only for Done; otherwise the problem is compared, so Incomplete
        // cases expect an empty problem.
        EXPECT_EQ(given.reading == THttpReading::Done ? body : problem, given.result)
            << given.received.substr(0, 80);
    }
}

TEST(OcspHttp, PostsTheRequestWithItsLength)
{
    // The five request bytes include a zero, so the string is built with an explicit length, and
    // the header must say 5.
    const std::string der("\x30\x03\x02\x01\x00", 5);
    EXPECT_EQ(OcspHttpRequest("127.0.0.1", 8080, "/ocsp", der),
              "POST /ocsp HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/ocsp-request\r\n"
              "Content-Length: 5\r\n\r\n" +
                  der);
}

struct Certs
{
    X509* cert = nullptr;
    X509* issuer = nullptr;
    // Frees both certificates when the case goes out of scope; X509_free does nothing with a null
    // pointer.
    ~Certs()
    {
        X509_free(cert);
        X509_free(issuer);
    }
};

struct ResponderCase
{
    const char* name;
    // What the responder sends once it has the request, after which it closes; null keeps it silent.
    const char* answer;
    const char* problem;
};

void PrintTo(const ResponderCase& given, std::ostream* out)
{
    *out << given.name;
}

class OcspQueryTest : public ::testing::TestWithParam<ResponderCase>
{
};

TEST_P(OcspQueryTest, AnswersWithinTheTimeAllowed)
{
    const ResponderCase& given = GetParam();
    QTcpServer responder;
    ASSERT_TRUE(responder.listen(QHostAddress::LocalHost, 0));
    std::string request;
    QObject::connect(&responder, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* accepted = responder.nextPendingConnection()) {
            QObject::connect(accepted, &QTcpSocket::readyRead, [&, accepted] {
                request += accepted->readAll().toStdString();
                // The request may arrive in pieces, so the answer is written only once the
                // header's end has been seen; the silent case never writes.
                if (given.answer && request.find("\r\n\r\n") != std::string::npos) {
                    accepted->write(given.answer);
                    accepted->disconnectFromHost();
                }
            });
        }
    });
    // The "/status" path is placed in the certificate and must come back in the request line.
    const std::string url = "http://127.0.0.1:" + std::to_string(responder.serverPort()) + "/status";
    TestPki().issueNamingResponder(std::string("asked-") + given.name, 0x6001, url);
    Certs certs{ReadPemCert(TestPki().cert(std::string("asked-") + given.name)), ReadPemCert(TestPki().cert("ca"))};
    ASSERT_TRUE(certs.cert && certs.issuer);

    TOcspQuery query;
    int done = 0;
    query.OnDone = [&](TOcspQuery*) { ++done; };
    // The 500 ms is the time allowed for an answer, and the silent case's problem text names it.
    ASSERT_TRUE(query.Start(certs.cert, certs.issuer, 500));
    EXPECT_EQ(done, 0) << "the answer comes from the event loop";
    EXPECT_EQ(query.Url(), url);
    ASSERT_TRUE(waitUntil([&] { return done > 0; }, 20000));
    EXPECT_EQ(query.Problem(), given.problem);
    // Only the answering case has an empty problem, and its body is the 6 bytes its Content-Length
    // gives.
    EXPECT_EQ(query.Response(), given.problem[0] == 0 ? "answer" : "");
    // rfind with position 0 checks that the request starts with the POST line.
    EXPECT_EQ(request.rfind("POST /status HTTP/1.0\r\n", 0), 0u) << request;
}

INSTANTIATE_TEST_SUITE_P(
    Responders, OcspQueryTest,
    ::testing::Values(ResponderCase{"answering", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nanswer", ""},
                      ResponderCase{"failing", "HTTP/1.0 500 Internal Error\r\n\r\n",
                                    "HTTP Status 500 Internal Error"},
                      ResponderCase{"silent", nullptr, "Responder Did Not Answer Within 500 ms"}));

TEST(OcspQueryStart, NeedsAResponderReachedOverHttp)
{
    Certs noResponder{ReadPemCert(TestPki().cert("server")), ReadPemCert(TestPki().cert("ca"))};
    TOcspQuery query;
    // Start refuses at once and sets Problem, without making any request.
    EXPECT_FALSE(query.Start(noResponder.cert, noResponder.issuer, 500));
    EXPECT_EQ(query.Problem(), "No OCSP Responder Named in the Certificate");

    TestPki().issueNamingResponder("asked-over-https", 0x6002, "https://127.0.0.1:1/");
    Certs https{ReadPemCert(TestPki().cert("asked-over-https")), ReadPemCert(TestPki().cert("ca"))};
    TOcspQuery secure;
    EXPECT_FALSE(secure.Start(https.cert, https.issuer, 500));
    // A responder URL that does not use http is refused, and the problem text quotes that URL.
    EXPECT_EQ(secure.Problem(), "OCSP Responder Not Reached over HTTP: https://127.0.0.1:1/");
}

} // namespace
