// The program's HTTP client over libcurl: GET only, http and https only, redirects followed,
// proxies from the environment (HTTP_PROXY too, except under CGI), certificates always verified
// (SSL_CERT_FILE / SSL_CERT_DIR replace the default roots), one connection cache for the
// process. Every request is bounded in time and size (transferLimits); failures are values with
// text; nothing is printed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::net {

// The bounds of one request, redirects included. A peer that would hold the process longer, or
// make it keep more, ends the request with a failure.
struct transferLimits {
  size_t bodyBytes;      // largest body kept, after decompression
  long connectSeconds;   // to set up a connection (TCP, proxy tunnel, TLS)
  long lowSpeedBytes;    // a transfer slower than lowSpeedBytes per second ...
  long lowSpeedSeconds;  // ... for this long ends (so does one that receives nothing)
  long totalSeconds;     // the whole request, however fast it goes
};

// The program's bounds: a slow real link passes them, a hostile peer cannot hold a run for more
// than ten minutes per request or make it keep more than 256 MiB of body.
inline constexpr transferLimits programLimits{size_t{256} << 20, 30, 1024, 60, 600};

struct httpResponse {
  long status = 0;     // of the final response, after redirects
  std::string reason;  // its reason phrase; the standard phrase for the code where none was sent
  std::string body;    // the whole body, decoded from any transfer compression
};

struct httpResult {
  bool ok = false;
  std::string error;  // when !ok: `parse "ADDRESS": reason` or `Get "ADDRESS": cause`
  httpResponse response;
};

// Sends GET for url and reads the whole response; any status is a success here. userAgent
// empty: the client's default headers only. A host name outside ASCII is requested in its
// Punycode form (IDNA, as browsers convert it). Fails for an address that does not parse
// (`parse`, shown without its fragment), a scheme other than http and https (also after a
// redirect), a host that has no Punycode form, a client that cannot start or refuses one of
// its settings (`Get "ADDRESS": cannot set option NAME: cause`, before anything is sent), name
// resolution, connection, TLS and transfer failures, and a tenth redirect in a row
// (`Get "TARGET": stopped after 10 redirects`, TARGET where that redirect points), and a
// request past one of programLimits (`Get "ADDRESS": response body larger than 256 MiB`, or the
// client's words for a transfer too slow or too long).
httpResult httpGet(std::string_view url, std::string_view userAgent = {});

// httpGet within other bounds; only the tests use it, with small figures, so that no setting a
// user could reach changes the program's bounds.
httpResult httpGetWithin(std::string_view url, std::string_view userAgent,
                         const transferLimits& limits);

// The files and folders of trusted roots that requests read: SSL_CERT_FILE and SSL_CERT_DIR
// where set, else the HTTP client's own defaults (such as /etc/ssl/certs/ca-certificates.crt).
std::vector<std::string> trustedRootPaths();

// Closes the connections kept for later requests and frees the client, so that nothing of the
// network is left to clean up when the process ends. A request after it fails.
void closeConnections();

// The standard reason phrase for an HTTP status code ("Not Found" for 404), or "".
std::string_view standardReason(long status);

}  // namespace quenby::net
