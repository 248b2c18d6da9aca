/*
 * Checks how a document's bytes become UTF-8: a character set is found by its label, and a body is
 * converted according to its byte-order mark or XML declaration. Tests walk tables of rows and tag
 * each expectation with its row, so one bad row does not hide the rest. The conversion tests share
 * a helper that folds success and refusal into one string.
 */
#include <gtest/gtest.h>

#include "xml/xml_reader.h"

namespace quenby::xml {
namespace {

// An empty name means the label is unknown. Space is dropped only at the ends: " UTF8\t" is found
// but "utf 8" is not, and "latin-1" is unknown although "latin1" is listed.
TEST(EncodingLabels, LookupIgnoresCaseAndSurroundingSpace) {
  struct row {
    const char* label;
    const char* name;
  } rows[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-2", "ISO-8859-2"},
      {"GB2312", "GBK"},
      {"x-sjis", "Shift_JIS"},
      {"utf-16", "UTF-16LE"},
      {"iso-2022-kr", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"latin-1", ""},
      {"utf 8", ""},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(encodingForLabel(r.label), r.name) << r.label;
}

// Gives the converted text, or the word FAILED on refusal, so one comparison covers both outcomes.
// The error is copied out on success too, and the text becomes a string of its own before d goes
// away.
std::string decoded(std::string_view body, std::string* error = nullptr) {
  decodedDocument d = decodeDocument(body);
  if (error) *error = d.error;
  return d.ok ? std::string(d.text()) : std::string("FAILED");
}

TEST(DecodeDocument, ConvertsDeclaredCharacterSets) {
  struct row {
    const char* name;
    std::string body;
    // The declaration is expected back unchanged even though the bytes after it are now UTF-8. The
    // latin2 literals are split before "d" because a hex escape takes in every hex digit that
    // follows, so \xF3d would be one escape.
    std::string utf8;
  } rows[] = {
      // iso-8859-1 is read as windows-1252: 0x80 is the euro sign; 0x81 is a C1 control.
      {"latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><t>\xE9\x80\x81</t>",
       "<?xml version='1.0' encoding='ISO-8859-1'?><t>\xC3\xA9\xE2\x82\xAC\xC2\x81</t>"},
      {"windows-1252", "<?xml encoding=\"windows-1252\" ?><t>\x93q\x94</t>",
       "<?xml encoding=\"windows-1252\" ?><t>\xE2\x80\x9Cq\xE2\x80\x9D</t>"},
      {"latin2",
       "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>\xA3\xF3"
       "d\xBC",
       "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?>\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},
      {"gb2312 as gb18030", "<?xml version='1.0' encoding='gb2312'?>\xD6\xD0\x81\x30\x81\x30",
       "<?xml version='1.0' encoding='gb2312'?>\xE4\xB8\xAD\xC2\x80"},
      // A lone 0x80 is the euro sign in GBK and U+0080 in Shift_JIS; as a second byte it is
      // part of a pair.
      {"gbk 0x80", "<?xml version='1.0' encoding='gbk'?>\x80\x81\x80",
       "<?xml version='1.0' encoding='gbk'?>\xE2\x82\xAC\xE4\xBA\x90"},
      {"shift_jis 0x80", "<?xml version='1.0' encoding='shift_jis'?>\x80\x81\x80",
       "<?xml version='1.0' encoding='shift_jis'?>\xC2\x80\xC3\xB7"},
      {"windows-1251", "<?xml version='1.0' encoding='windows-1251'?>\xC0",
       "<?xml version='1.0' encoding='windows-1251'?>\xD0\x90"},
      {"undefined byte", "<?xml version='1.0' encoding='iso-8859-3'?>\xA5",
       "<?xml version='1.0' encoding='iso-8859-3'?>\xEF\xBF\xBD"},
      {"x-user-defined", "<?xml version='1.0' encoding='x-user-defined'?>\x80",
       "<?xml version='1.0' encoding='x-user-defined'?>\xEF\x9E\x80"},
      {"white space before the declaration", " \n<?xml version='1.0' encoding='latin1'?>\xE9",
       " \n<?xml version='1.0' encoding='latin1'?>\xC3\xA9"},
      {"no declaration: UTF-8", "<t>\xC3\xA9</t>", "<t>\xC3\xA9</t>"},
      {"no encoding: UTF-8", "<?xml version='1.0'?><t/>", "<?xml version='1.0'?><t/>"},
      // The byte-order mark decides over the declaration.
      {"UTF-8 BOM", "\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?>\xC3\xA9",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?>\xC3\xA9"},
  };
  for (const row& r : rows) EXPECT_EQ(decoded(r.body), r.utf8) << r.name;
}

TEST(DecodeDocument, RefusesWhatCannotBeRead) {
  struct row {
    const char* name;
    // A std::string, because the UTF-16 sample holds zero bytes. Its length of 6 is given
    // explicitly; built from the bare literal it would stop after three bytes, at the first zero.
    std::string body;
    std::string error;
  } rows[] = {
      {"unknown label", "<?xml version='1.0' encoding='klingon'?><rss/>",
       "XML syntax error on line 1: unsupported encoding \"klingon\""},
      {"UTF-16 label", "<?xml version='1.0'\n encoding='UTF-16'?><rss/>",
       "XML syntax error on line 2: unsupported encoding \"UTF-16\""},
      {"UTF-16 BOM", std::string("\xFF\xFE<\0r\0", 6),
       "XML syntax error on line 1: UTF-16 documents are not supported"},
      {"replacement", "<?xml version='1.0' encoding='hz-gb-2312'?><rss/>",
       "XML syntax error on line 1: unsupported encoding \"hz-gb-2312\""},
  };
  for (const row& r : rows) {
    std::string error;
    // This call also fills error, so it has to come before the comparison below.
    EXPECT_EQ(decoded(r.body, &error), "FAILED") << r.name;
    EXPECT_EQ(error, r.error) << r.name;
  }
}

}  // namespace
}  // namespace quenby::xml
