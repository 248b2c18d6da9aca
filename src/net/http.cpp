#include "net/http.h"

#include <curl/curl.h>
#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/ascii.h"

namespace quenby::net {

namespace {

constexpr long maxRedirects = 9;  // a chain of at most ten requests

// Reasons for an address the URL parser refuses, in this program's words.
struct parseReason {
  CURLUcode code;
  const char* reason;
};
constexpr parseReason parseReasons[] = {
    {CURLUE_BAD_SCHEME, "missing or malformed scheme"},
    {CURLUE_UNSUPPORTED_SCHEME, "missing or malformed scheme"},
    {CURLUE_NO_HOST, "missing host"},
    {CURLUE_BAD_HOSTNAME, "invalid host name"},
    {CURLUE_BAD_IPV6, "invalid IPv6 address"},
    {CURLUE_BAD_PORT_NUMBER, "invalid port"},
    {CURLUE_BAD_LOGIN, "invalid user name or password"},
    {CURLUE_BAD_USER, "invalid user name or password"},
    {CURLUE_BAD_PASSWORD, "invalid user name or password"},
    {CURLUE_BAD_PATH, "invalid character in path"},
    {CURLUE_BAD_QUERY, "invalid character in query"},
    {CURLUE_MALFORMED_INPUT, "malformed address"},
};

std::string parseReasonText(CURLUcode code) {
  for (const parseReason& row : parseReasons)
    if (row.code == code) return row.reason;
  std::string text = curl_url_strerror(code);
  if (!text.empty()) text[0] = text::toAsciiLower(text[0]);
  return text;
}

// Causes must stay on one line: they end up in the one-line fatal report.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string quoted(std::string_view verb, std::string_view address, std::string_view cause) {
  std::string text(verb);
  text += " \"";
  text += address;
  text += "\": ";
  text += cause;
  return oneLine(std::move(text));
}

std::string_view withoutFragment(std::string_view address) {
  return address.substr(0, address.find('#'));
}

bool isFetchedScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

std::string unsupportedScheme(std::string_view scheme) {
  return "unsupported scheme \"" + std::string(scheme) + "\"";
}

// Parses address (fragment already cut off) into the form sent: spaces and bytes outside
// ASCII percent-encoded, scheme and host normalised, a host outside ASCII in Punycode (with
// percent-encoded bytes decoded first, as browsers do). On failure ok is false, with the reason.
// hostConverts is false for an address that parses but whose host has no ASCII form: that
// address cannot be requested.
struct parsedAddress {
  bool ok = false;
  bool hostConverts = true;
  std::string url;
  std::string scheme;
  std::string reason;
};

parsedAddress parseAddress(std::string_view address) {
  parsedAddress parsed;
  // The parser reads a C string: a NUL inside would silently cut the address short.
  if (address.find('\0') != std::string_view::npos) {
    parsed.reason = "invalid control character in address";
    return parsed;
  }
  // Spaces are encoded as %20 here already, so that those in a query do not become "+".
  std::string spaced;
  for (char c : address) {
    if (c == ' ')
      spaced += "%20";
    else
      spaced += c;
  }
  CURLU* handle = curl_url();
  if (handle == nullptr) {
    parsed.reason = "out of memory";
    return parsed;
  }
  const CURLUcode code = curl_url_set(handle, CURLUPART_URL, spaced.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (code != CURLUE_OK) {
    parsed.reason = parseReasonText(code);
  } else {
    char* url = nullptr;
    char* scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      // The IDNA conversion fails with a code of its own choosing (out of memory, in the
      // libcurl of Debian 12); the address without it tells a host that does not convert.
      if (curl_url_get(handle, CURLUPART_URL, &url, CURLU_PUNYCODE) != CURLUE_OK &&
          curl_url_get(handle, CURLUPART_URL, &url, 0) == CURLUE_OK)
        parsed.hostConverts = false;
    }
    if (url != nullptr && scheme != nullptr) {
      parsed.ok = true;
      parsed.url = url;
      parsed.scheme = scheme;
    } else {
      parsed.reason = "malformed address";
    }
    curl_free(url);
    curl_free(scheme);
  }
  curl_url_cleanup(handle);
  return parsed;
}

// libcurl hands a host name to its IDNA library in the character set of the thread's locale,
// which is plain ASCII unless a program chooses another; addresses are UTF-8 whatever the
// user's locale says. A request runs with a UTF-8 character type on its thread, and the
// process's locale stays as it was.
struct utf8CharacterType {
  locale_t previous{};
  utf8CharacterType() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 != locale_t{}) previous = uselocale(utf8);
  }
  ~utf8CharacterType() {
    if (previous != locale_t{}) uselocale(previous);
  }
  utf8CharacterType(const utf8CharacterType&) = delete;
  utf8CharacterType& operator=(const utf8CharacterType&) = delete;
};

// curl reads http_proxy only in lower case, because in a CGI program HTTP_PROXY can be set
// from a request's "Proxy:" header. This program is no CGI program, so the upper-case form
// counts as well, unless the process does run under CGI (REQUEST_METHOD set), where the
// lower-case form alone is trusted. Done once before the first transfer, while no other
// thread can read the environment.
void adoptUpperCaseHttpProxy() {
  const char* upper = std::getenv("HTTP_PROXY");
  if (upper == nullptr || *upper == '\0') return;
  if (std::getenv("http_proxy") != nullptr) return;
  if (std::getenv("REQUEST_METHOD") != nullptr) return;
  setenv("http_proxy", upper, 0);
}

// One easy handle for the whole process, so that a later request to the same host reuses the
// connection (and the TLS session) of an earlier one. easy is null when the library could not
// start or the connections have been closed, with startError saying why.
struct client {
  CURL* easy = nullptr;
  bool started = false;
  std::string startError;
  // Where curl writes the words of a failure. It lives as long as the handle, which may write
  // there outside a request too (while closing connections).
  char errorBuffer[CURL_ERROR_SIZE] = {};
  client() {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
      startError = curl_easy_strerror(code);
      return;
    }
    started = true;
    adoptUpperCaseHttpProxy();
    easy = curl_easy_init();
    if (easy == nullptr) startError = "out of memory";
  }
  ~client() { close(); }
  // Once closed, nothing is left to free: a second call (the one at exit) does nothing more.
  void close() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = nullptr;
    if (started) curl_global_cleanup();
    started = false;
    startError = "its connections were closed";
  }
  client(const client&) = delete;
  client& operator=(const client&) = delete;
};

client& sharedClient() {
  static client instance;
  return instance;
}

struct transfer {
  CURL* easy = nullptr;
  size_t bodyLimit = 0;
  std::string body;
  std::string statusLine;  // the last status line seen: that of the final response
  bool encoded = false;    // the final response names a Content-Encoding
  bool tooLarge = false;   // the body went past bodyLimit, and the transfer was stopped
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  transfer& out = *static_cast<transfer*>(user);
  const size_t piece = size * count;
  if (out.body.empty()) {
    // Growing a large body by doubling copies it several times over and leaves the old
    // buffers behind in the heap; the announced length lets it be placed once. A peer can
    // announce any length: the reservation never passes the limit, and an unencoded body
    // announced beyond it is refused before it is read.
    curl_off_t length = -1;
    if (curl_easy_getinfo(out.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      if (!out.encoded && static_cast<uint64_t>(length) > out.bodyLimit) {
        out.tooLarge = true;
        return 0;
      }
      out.body.reserve(std::min(static_cast<size_t>(length), out.bodyLimit));
    }
  }
  // Counted after decompression: a small compressed body can stand for an enormous one.
  if (piece > out.bodyLimit - out.body.size()) {
    out.tooLarge = true;
    return 0;  // curl ends the transfer
  }
  out.body.append(data, piece);
  return piece;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  transfer& out = *static_cast<transfer*>(user);
  const std::string_view line(data, size * count);
  // Every response of a redirect chain, and every interim 1xx answer, starts with its status
  // line; the one kept last is the final response's.
  if (line.starts_with("HTTP/")) {
    out.statusLine = line;
    out.encoded = false;
  } else if (text::startsWithIgnoringAsciiCase(line, "content-encoding:")) {
    const std::string_view value = line.substr(17);
    out.encoded = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  return size * count;
}

// "256 MiB" for whole mebibytes, else the count of bytes.
std::string sizeText(size_t bytes) {
  constexpr size_t mebibyte = size_t{1} << 20;
  if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The reason phrase of "HTTP/1.1 404 Not Found\r\n"; "" for "HTTP/2 404" or an empty phrase.
std::string reasonPhrase(std::string_view statusLine) {
  size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return {};
  space = statusLine.find(' ', space + 1);
  if (space == std::string_view::npos) return {};
  std::string reason(statusLine.substr(space + 1));
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '\t'))
    reason.pop_back();
  return oneLine(std::move(reason));
}

// The trusted roots that variable (SSL_CERT_FILE or SSL_CERT_DIR) names, or null when it is unset
// or empty. The usual convention on Linux: each variable, when set, replaces the default it
// names, for the requests and for what the process keeps readable for them alike.
const char* namedRoots(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The options of one request, set one after the other until the library refuses one: the
// protocol limits, the certificate checks and the bounds are all options, and a request must
// never go out with one of them silently missing. Each overload passes the type its options
// take, as the library reads them.
struct optionSetter {
  CURL* easy = nullptr;
  std::string refusal;  // the cause, once an option was refused; the later ones are not set

  void check(CURLoption option, CURLcode code) {
    if (code == CURLE_OK || !refusal.empty()) return;
    const curl_easyoption* named = curl_easy_option_by_id(option);
    refusal = "cannot set option ";
    refusal += named != nullptr ? named->name : std::to_string(option);
    refusal += ": ";
    refusal += curl_easy_strerror(code);
  }
  void set(CURLoption option, long value) {
    if (refusal.empty()) check(option, curl_easy_setopt(easy, option, value));
  }
  void set(CURLoption option, const char* value) {
    if (refusal.empty()) check(option, curl_easy_setopt(easy, option, value));
  }
  void set(CURLoption option, void* value) {
    if (refusal.empty()) check(option, curl_easy_setopt(easy, option, value));
  }
  void set(CURLoption option, curl_write_callback value) {
    if (refusal.empty()) check(option, curl_easy_setopt(easy, option, value));
  }
};

// The options of a request for url; the cause of the failure when one is refused, else "".
std::string setOptions(CURL* easy, const std::string& url, std::string_view userAgent,
                       const transferLimits& limits, transfer& out, char* errorBuffer) {
  optionSetter options{easy, {}};
  options.set(CURLOPT_URL, url.c_str());
  options.set(CURLOPT_HTTPGET, 1L);
  // CURLOPT_NOSIGNAL stays off: curl then ignores SIGPIPE while it works, so a peer that
  // drops a TLS connection cannot kill a caller that has not ignored the signal itself.
  options.set(CURLOPT_ERRORBUFFER, errorBuffer);

  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, maxRedirects);
  // Only http and https are ever fetched, a redirect's target included: a file: or other
  // link must never read anything local.
#if LIBCURL_VERSION_NUM >= 0x075500
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  options.set(CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  options.set(CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif

  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // An https proxy's own certificate is checked against the same roots.
  if (const char* certFile = namedRoots("SSL_CERT_FILE")) {
    options.set(CURLOPT_CAINFO, certFile);
    options.set(CURLOPT_PROXY_CAINFO, certFile);
  }
  if (const char* certDir = namedRoots("SSL_CERT_DIR")) {
    options.set(CURLOPT_CAPATH, certDir);
    options.set(CURLOPT_PROXY_CAPATH, certDir);
  }

  options.set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  options.set(CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  // curl measures the speed over the last few seconds: a transfer that stays below the floor
  // for the whole stretch ends, and so does one that receives nothing at all for that long.
  options.set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  options.set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  // A peer that keeps just above the floor is still cut off at the end of the whole bound.
  options.set(CURLOPT_TIMEOUT, limits.totalSeconds);

  // Empty: no User-Agent header at all, curl sends none of its own. curl copies the text.
  const std::string agent(userAgent);
  if (!agent.empty()) options.set(CURLOPT_USERAGENT, agent.c_str());

  // The proxy's "200 Connection established" is no response of the server's.
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  options.set(CURLOPT_HEADERFUNCTION, onHeader);
  options.set(CURLOPT_HEADERDATA, static_cast<void*>(&out));
  options.set(CURLOPT_WRITEFUNCTION, onBody);
  options.set(CURLOPT_WRITEDATA, static_cast<void*>(&out));
  return options.refusal;
}

std::string infoText(CURL* easy, CURLINFO info) {
  char* text = nullptr;
  if (curl_easy_getinfo(easy, info, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

}  // namespace

std::vector<std::string> trustedRootPaths() {
  std::vector<std::string> paths;
  CURL* easy = sharedClient().easy;
  for (const auto& [variable, info] :
       {std::pair{"SSL_CERT_FILE", CURLINFO_CAINFO}, std::pair{"SSL_CERT_DIR", CURLINFO_CAPATH}}) {
    if (const char* set = namedRoots(variable)) {
      paths.emplace_back(set);
    } else if (easy != nullptr) {
      std::string builtIn = infoText(easy, info);
      if (!builtIn.empty()) paths.push_back(std::move(builtIn));
    }
  }
  return paths;
}

void closeConnections() {
  sharedClient().close();
}

httpResult httpGet(std::string_view url, std::string_view userAgent) {
  return httpGetWithin(url, userAgent, programLimits);
}

httpResult httpGetWithin(std::string_view url, std::string_view userAgent,
                         const transferLimits& limits) {
  httpResult result;
  client& shared = sharedClient();  // also the library's set-up, before its URL parser runs
  if (shared.easy == nullptr) {
    result.error = quoted("Get", url, "cannot start the HTTP client: " + shared.startError);
    return result;
  }
  CURL* easy = shared.easy;
  const utf8CharacterType hostNames;
  const std::string_view address = withoutFragment(url);
  const parsedAddress parsed = parseAddress(address);
  if (!parsed.ok) {
    result.error = quoted("parse", address, parsed.reason);
    return result;
  }
  if (!isFetchedScheme(parsed.scheme)) {
    result.error = quoted("Get", url, unsupportedScheme(parsed.scheme));
    return result;
  }
  if (!parsed.hostConverts) {
    result.error = quoted("Get", url, "host name does not convert to Punycode");
    return result;
  }

  // A reset keeps the live connections; only the options of the last request go.
  curl_easy_reset(easy);
  transfer out;
  out.easy = easy;
  out.bodyLimit = limits.bodyBytes;
  shared.errorBuffer[0] = '\0';
  const std::string refusal =
      setOptions(easy, parsed.url, userAgent, limits, out, shared.errorBuffer);
  if (!refusal.empty()) {
    result.error = quoted("Get", url, refusal);
    return result;
  }
  const CURLcode code = curl_easy_perform(easy);

  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  // The failing request's address: the one given, or the one the redirects reached.
  std::string failing(url);
  if (redirects > 0) {
    const std::string reached = infoText(easy, CURLINFO_EFFECTIVE_URL);
    if (!reached.empty()) failing = reached;
  }

  if (out.tooLarge) {
    result.error =
        quoted("Get", failing, "response body larger than " + sizeText(limits.bodyBytes));
    return result;
  }
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    std::string target = infoText(easy, CURLINFO_REDIRECT_URL);
    if (target.empty()) target = failing;
    result.error = quoted("Get", target, "stopped after 10 redirects");
    return result;
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
    // A redirect to another scheme: the same words as for such an address given directly.
    result.error = quoted("Get", failing, unsupportedScheme(failing.substr(0, failing.find(':'))));
    return result;
  }
  if (code != CURLE_OK) {
    const char* said = shared.errorBuffer;
    const std::string cause = said[0] != '\0' ? said : curl_easy_strerror(code);
    result.error = quoted("Get", failing, cause);
    return result;
  }

  result.ok = true;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.response.status);
  result.response.reason = reasonPhrase(out.statusLine);
  if (result.response.reason.empty())
    result.response.reason = std::string(standardReason(result.response.status));
  result.response.body = std::move(out.body);
  return result;
}

}  // namespace quenby::net
