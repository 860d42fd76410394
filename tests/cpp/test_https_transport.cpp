// The HTTPS transport against sockets of the test's own: refusals, and
// interrupts while nothing flows (the wire itself is checked against the
// simulated controller in the Python tests; the policy in
// test_request_policy.cpp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/errors.hpp"
#include "client/https_transport.hpp"
#include "fakes.hpp"

using namespace quillon;

namespace {

// A TCP socket on 127.0.0.1 that listens (the kernel completes connections)
// but never accepts or answers: a controller that never replies.
struct SilentListener {
  int fd = -1;
  int port = 0;
  SilentListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "cannot listen";
    port = ntohs(a.sin_port);
  }
  ~SilentListener() { close(fd); }
};

TransportOptions with_cacert(std::string path) {
  TransportOptions options;
  options.cacert = std::move(path);
  return options;
}

// A port with nobody listening on it.
int closed_port() {
  SilentListener l;
  int port = l.port;
  return port;  // the listener closes here
}

}  // namespace

TEST(Transport, UrlAndRefusals) {
  EXPECT_EQ(controller_api_url("10.0.0.1:8443/"), "https://10.0.0.1:8443//v1/api");
  CurlTransport transport;
  const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/v1/api";
  for (const std::string& url : {refused, std::string("https:// 127.0.0.1/v1/api"),
                                 std::string("https://127.0.0.1 /v1/api"), std::string("https:///v1/api")}) {
    try {
      transport.post(url, "password=secret", nullptr);
      ADD_FAILURE() << "no error for " << url;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::transport) << url;
      std::string message = e.what();
      EXPECT_NE(message.find(url), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

TEST(Transport, InterruptAbortsASilentServerPromptly) {
  struct Stop {};
  SilentListener server;
  CurlTransport transport;
  auto start = std::chrono::steady_clock::now();
  int calls = 0;
  auto check = [&] {
    ++calls;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) throw Stop{};
  };
  EXPECT_THROW(transport.post("https://127.0.0.1:" + std::to_string(server.port) + "/v1/api", "a=b", check), Stop);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_GE(calls, 2);  // called while nothing flows, not just once
}

TEST(Transport, UnusableCaFilesAreRefusedBeforeAnyConnection) {
  fakes::ScratchDir dir;
  // The label may fall across two reads of the file.
  const std::string ca = dir.write("ca.pem", std::string(65536 - 7, '#') + "\n-----BEGIN CERTIFICATE-----\nMIIB\n");
  EXPECT_NO_THROW(CurlTransport(with_cacert(ca)));
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> refused[] = {
      {dir.path() + "/missing.pem", "No such file or directory"},
      {"", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {fifo, "not a regular file"},  // and no wait for a writer
      {dir.write("empty.pem", ""), "holds no certificate"},
      {dir.write("key.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n"), "holds no certificate"},
      {dir.write("\x1b[31m.pem", ""), "\\x1b[31m.pem"},  // the name as a terminal may show it
  };
  for (const auto& [path, said] : refused) {
    try {
      CurlTransport transport;
      transport.configure(with_cacert(path));
      ADD_FAILURE() << "accepted " << path;
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.kind(), ErrorKind::transport);
      EXPECT_NE(message.find("Cannot use the CA certificates in "), std::string::npos) << message;
      EXPECT_NE(message.find(said), std::string::npos) << message;
      EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    }
  }
}
