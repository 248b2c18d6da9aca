// The program's HTTP client over libcurl: GET only, http and https only, redirects followed,
// proxies from the environment (HTTP_PROXY too, except under CGI), certificates always verified
// (SSL_CERT_FILE / SSL_CERT_DIR replace the default roots), one connection cache for the
// process. Gives up on a connection after 30 s and on a transfer silent for 60 s; no bound on
// total time or size. Failures are values with text; nothing is printed.
#pragma once

#include <string>
#include <string_view>

namespace quenby::net {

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
// empty: the client's default headers only. Fails for an address that does not parse (`parse`,
// shown without its fragment), a scheme other than http and https (also after a redirect), name
// resolution, connection, TLS and transfer failures, and a tenth redirect in a row
// (`Get "TARGET": stopped after 10 redirects`, TARGET where that redirect points).
httpResult httpGet(std::string_view url, std::string_view userAgent = {});

// The standard reason phrase for an HTTP status code ("Not Found" for 404), or "".
std::string_view standardReason(long status);

}  // namespace quenby::net
