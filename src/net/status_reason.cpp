/*
 * Turns a status code into its phrase by scanning a constant table from the top. The lookup
 * allocates nothing and changes no state, so concurrent calls need no lock. A code without a row
 * gives an empty view, so callers must be ready for an empty phrase.
 */
#include "net/http.h"

namespace quenby::net {

namespace {

struct statusReason {
  long status;
  // Views a string literal, which lives as long as the program, so the view handed out stays valid
  // after the lookup returns.
  std::string_view reason;
};

// The reason phrases of the IANA HTTP Status Code Registry (RFC 9110 names where it renamed
// one), for answers that carry none, as every HTTP/2 answer does.
constexpr statusReason statusReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},   // RFC 2518
    {103, "Early Hints"},  // RFC 8297
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},      // RFC 4918
    {208, "Already Reported"},  // RFC 5842
    {226, "IM Used"},           // RFC 3229
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},             // RFC 4918
    {424, "Failed Dependency"},  // RFC 4918
    {425, "Too Early"},          // RFC 8470
    {426, "Upgrade Required"},
    {428, "Precondition Required"},            // RFC 6585
    {429, "Too Many Requests"},                // RFC 6585
    {431, "Request Header Fields Too Large"},  // RFC 6585
    {451, "Unavailable For Legal Reasons"},    // RFC 7725
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},          // RFC 2295
    {507, "Insufficient Storage"},             // RFC 4918
    {508, "Loop Detected"},                    // RFC 5842
    {510, "Not Extended"},                     // RFC 2774
    {511, "Network Authentication Required"},  // RFC 6585
};

}  // namespace

std::string_view standardReason(long status) {
  // The first matching row ends the scan, so 404 passes every row before its own and none after
  // it. The result does not depend on the order of the rows while each code appears once; with a
  // duplicate, the earlier row would win.
  for (const statusReason& row : statusReasons)
    if (row.status == status) return row.reason;
  // Reached for codes such as 306 or 418, and for 0, the status of a default httpResponse. The
  // view's data() is null here, so test empty() before using it as a C string.
  return {};
}

}  // namespace quenby::net
