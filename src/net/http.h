// The program's HTTP client over libcurl: GET only, http and https only, redirects followed,
// proxies from the environment, certificates always verified. Failures are values with text.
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

// Sends GET for url and reads the whole response. userAgent empty: the client's default
// headers only. Fails for an address that does not parse, a scheme other than http and https
// (also after a redirect), name resolution, connection, TLS and transfer failures, and a tenth
// redirect in a row ("stopped after 10 redirects").
httpResult httpGet(std::string_view url, std::string_view userAgent = {});

// The standard reason phrase for an HTTP status code ("Not Found" for 404), or "".
std::string_view standardReason(long status);

}  // namespace quenby::net
