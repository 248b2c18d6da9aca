// Character sets: the Encoding Standard's labels and the conversion to UTF-8 with iconv.
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "text/ascii.h"
#include "text/text.h"
#include "xml/xml_reader.h"

namespace quenby::xml {

namespace {

struct labelRow {
  std::string_view label;
  std::string_view name;
};

constexpr labelRow labelTable[] = {
#include "xml/encoding_labels.inc"
};

// How each encoding of the standard is converted. glibc's converters differ from the standard's
// decoders here and there; where a glibc converter covers a superset that the standard's decoder
// uses (GBK is decoded as gb18030, Big5 with the HKSCS extension, Shift_JIS as Windows-31J, EUC-KR
// as the unified Hangul code), that converter is named.
enum class method : uint8_t { utf8, iconv, userDefined, unsupported };

struct converterRow {
  std::string_view name;  // the standard's encoding name
  method how;
  const char* iconvName;  // for method::iconv
  bool singleByte;        // unmapped bytes 0x80-0x9F are the C1 controls, as the standard's
                          // single-byte indexes of the windows-* encodings have them
  char32_t lone80 = 0;    // what a byte 0x80 that starts no character stands for, where the
                          // standard's decoder gives it a meaning that glibc's lacks
};

constexpr converterRow converterTable[] = {
    {"UTF-8", method::utf8, nullptr, false},
    {"IBM866", method::iconv, "IBM866", true},
    {"ISO-8859-2", method::iconv, "ISO-8859-2", true},
    {"ISO-8859-3", method::iconv, "ISO-8859-3", true},
    {"ISO-8859-4", method::iconv, "ISO-8859-4", true},
    {"ISO-8859-5", method::iconv, "ISO-8859-5", true},
    {"ISO-8859-6", method::iconv, "ISO-8859-6", true},
    {"ISO-8859-7", method::iconv, "ISO-8859-7", true},
    {"ISO-8859-8", method::iconv, "ISO-8859-8", true},
    {"ISO-8859-8-I", method::iconv, "ISO-8859-8", true},  // same bytes, logical order
    {"ISO-8859-10", method::iconv, "ISO-8859-10", true},
    {"ISO-8859-13", method::iconv, "ISO-8859-13", true},
    {"ISO-8859-14", method::iconv, "ISO-8859-14", true},
    {"ISO-8859-15", method::iconv, "ISO-8859-15", true},
    {"ISO-8859-16", method::iconv, "ISO-8859-16", true},
    {"KOI8-R", method::iconv, "KOI8-R", true},
    {"KOI8-U", method::iconv, "KOI8-U", true},
    {"macintosh", method::iconv, "MACINTOSH", true},
    {"windows-874", method::iconv, "WINDOWS-874", true},
    {"windows-1250", method::iconv, "CP1250", true},
    {"windows-1251", method::iconv, "CP1251", true},
    {"windows-1252", method::iconv, "CP1252", true},  // also the labels iso-8859-1, latin1, ascii
    {"windows-1253", method::iconv, "CP1253", true},
    {"windows-1254", method::iconv, "CP1254", true},
    {"windows-1255", method::iconv, "CP1255", true},
    {"windows-1256", method::iconv, "CP1256", true},
    {"windows-1257", method::iconv, "CP1257", true},
    {"windows-1258", method::iconv, "CP1258", true},
    {"x-mac-cyrillic", method::iconv, "MAC-CYRILLIC", true},
    {"GBK", method::iconv, "GB18030", false, 0x20AC},      // the euro sign
    {"gb18030", method::iconv, "GB18030", false, 0x20AC},  // the euro sign
    {"Big5", method::iconv, "BIG5-HKSCS", false},
    {"EUC-JP", method::iconv, "EUC-JP", false},
    {"ISO-2022-JP", method::iconv, "ISO-2022-JP", false},
    {"Shift_JIS", method::iconv, "WINDOWS-31J", false, 0x80},
    {"EUC-KR", method::iconv, "CP949", false},
    // The "replacement" encoding turns a whole document into one U+FFFD; no XML survives that.
    {"replacement", method::unsupported, nullptr, false},
    // A document in UTF-16 is not read.
    {"UTF-16BE", method::unsupported, nullptr, false},
    {"UTF-16LE", method::unsupported, nullptr, false},
    {"x-user-defined", method::userDefined, nullptr, true},
};

// A label as it may appear in a one-line message: control characters become "?".
std::string printable(std::string_view label) {
  std::string out(label.substr(0, 64));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

decodedDocument failure(std::string_view body, size_t offset, std::string what) {
  decodedDocument d;
  d.ok = false;
  size_t line = 1 + std::count(body.begin(), body.begin() + std::min(offset, body.size()), '\n');
  d.error = "XML syntax error on line " + std::to_string(line) + ": " + what;
  return d;
}

// The value of the XML declaration's encoding pseudo-attribute; found false when the document
// has no declaration or the declaration names no encoding.
bool declaredLabel(std::string_view body, std::string_view& label, size_t& offset) {
  size_t i = 0;
  while (i < body.size() && text::isXmlSpace(body[i])) ++i;
  if (body.substr(i, 5) != "<?xml" || i + 5 >= body.size()) return false;
  char after = body[i + 5];
  if (!text::isXmlSpace(after) && after != '?') return false;
  size_t close = body.find("?>", i + 5);
  if (close == std::string_view::npos) return false;
  std::string_view decl = body.substr(i + 5, close - i - 5);
  size_t at = 0;
  while (at < decl.size()) {
    while (at < decl.size() && text::isXmlSpace(decl[at])) ++at;
    size_t nameStart = at;
    while (at < decl.size() && decl[at] != '=' && !text::isXmlSpace(decl[at])) ++at;
    std::string_view name = decl.substr(nameStart, at - nameStart);
    while (at < decl.size() && text::isXmlSpace(decl[at])) ++at;
    if (at >= decl.size() || decl[at] != '=') return false;
    ++at;
    while (at < decl.size() && text::isXmlSpace(decl[at])) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return false;
    size_t valueEnd = decl.find(decl[at], at + 1);
    if (valueEnd == std::string_view::npos) return false;
    if (name == "encoding") {
      label = decl.substr(at + 1, valueEnd - at - 1);
      offset = i + 5 + at;
      return true;
    }
    at = valueEnd + 1;
  }
  return false;
}

void convertUserDefined(std::string_view body, std::string& out) {
  out.reserve(body.size());
  for (char c : body) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      text::appendUtf8(out, 0xF780 + b - 0x80);
    }
  }
}

bool convertIconv(std::string_view body, const converterRow& row, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", row.iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Mostly ASCII text grows little; the buffer grows by half when it runs out.
  out.resize(body.size() + body.size() / 4 + 64);
  char* in = const_cast<char*>(body.data());
  size_t inLeft = body.size();
  size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    size_t outLeft = out.size() - written;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() + out.size() / 2);
      continue;
    }
    // A byte the character set does not define (or a sequence cut off at the end): one
    // replacement character, and go on with the next byte.
    auto b = static_cast<unsigned char>(*in);
    char32_t c = text::replacementCharacter;
    if (row.singleByte && b >= 0x80 && b <= 0x9F) c = b;
    if (b == 0x80 && row.lone80) c = row.lone80;
    std::string piece;
    text::appendUtf8(piece, c);
    if (out.size() - written < piece.size()) out.resize(out.size() * 2 + piece.size());
    std::copy(piece.begin(), piece.end(), out.begin() + written);
    written += piece.size();
    ++in;
    --inLeft;
  }
  // Flush the shift state of stateful encodings.
  for (;;) {
    char* outPtr = out.data() + written;
    size_t outLeft = out.size() - written;
    size_t rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  out.resize(written);
  iconv_close(cd);
  return true;
}

}  // namespace

std::string_view encodingForLabel(std::string_view label) {
  while (!label.empty() && text::isHtmlSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && text::isHtmlSpace(label.back())) label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower) c = text::toAsciiLower(c);
  auto it =
      std::lower_bound(std::begin(labelTable), std::end(labelTable), lower,
                       [](const labelRow& row, const std::string& key) { return row.label < key; });
  if (it == std::end(labelTable) || it->label != lower) return {};
  return it->name;
}

decodedDocument decodeDocument(std::string_view body) {
  decodedDocument d;
  d.original = body;
  // A byte-order mark decides over the declaration.
  if (body.starts_with("\xEF\xBB\xBF")) return d;
  if (body.starts_with("\xFE\xFF") || body.starts_with("\xFF\xFE"))
    return failure(body, 0, "UTF-16 documents are not supported");
  std::string_view label;
  size_t offset = 0;
  if (!declaredLabel(body, label, offset)) return d;
  std::string_view name = encodingForLabel(label);
  const converterRow* row = nullptr;
  for (const converterRow& r : converterTable) {
    if (r.name == name) row = &r;
  }
  if (name.empty() || !row || row->how == method::unsupported)
    return failure(body, offset, "unsupported encoding \"" + printable(label) + "\"");
  if (row->how == method::utf8) return d;
  if (row->how == method::userDefined) {
    convertUserDefined(body, d.buffer);
  } else if (!convertIconv(body, *row, d.buffer)) {
    return failure(body, offset, "unsupported encoding \"" + printable(label) + "\"");
  }
  d.converted = true;
  return d;
}

}  // namespace quenby::xml
