#include <gtest/gtest.h>

#include "feed/feed.h"

namespace quenby::feed {
namespace {

TEST(PlainText, TrimsThenDecodesReferencesOnce) {
  struct row {
    const char* content;
    const char* text;
  } rows[] = {
      {"  \n\tHello\n", "Hello"},
      {"\xC2\xA0 a b \xE2\x80\x83", "a b"},  // no-break space and em space are white space
      {"a\n  b", "a\n  b"},                  // white space inside remains
      {"&amp;lt;", "&lt;"},                  // decoded once only
      {"R&amp;D &lt;b&gt;", "R&D <b>"},
      {"Fish &amp; chips", "Fish & chips"},
      // An "&" with a space before the next ";" ends the decoding, later references included.
      {"Tom & Jerry &amp;co", "Tom & Jerry &amp;co"},
      {"a &amp; b & c &amp;", "a & b & c &amp;"},
      {"x &", "x &"},
      {"AT&T", "AT&T"},                // no ";" after the "&"
      {"&bogus; &amp;", "&bogus; &"},  // no such reference: left as written
      {"&#36;&#x24;&#X24;", "$$$"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#x80;&#150;", "\xE2\x82\xAC\xE2\x80\x93"},  // C1 values read as windows-1252
      {"&eacute;&NotNestedGreaterGreater;&hellip;", "\xC3\xA9\xE2\xAA\xA2\xCC\xB8\xE2\x80\xA6"},
      {"&eacute &amp;", "&eacute &amp;"},  // the space before the ";" ends the decoding
      {"&ampx;", "&ampx;"},                // the whole sequence must be a reference
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"<b>bold</b> &amp; more", "<b>bold</b> & more"},  // markup stays as written
  };
  for (const row& r : rows) EXPECT_EQ(plainText(r.content), r.text) << r.content;
}

TEST(PlainText, CdataSectionsAreTakenLiterally) {
  struct row {
    const char* content;
    const char* text;
  } rows[] = {
      {"<![CDATA[Q&A &amp; more]]>", "Q&A &amp; more"},
      {"  <![CDATA[  inside  ]]>  ", "  inside  "},
      // Text before a section is left out; text after the last one is decoded.
      {"first <![CDATA[section]]> second &amp; last", "section second & last"},
      {"<![CDATA[a]]>x<![CDATA[b]]>", "ab"},
      {"<![CDATA[never closed &amp;", "<![CDATA[never closed &"},
      // An unclosed section after a closed one: the rest from the position is decoded.
      {"<![CDATA[a]]><![CDATA[b &amp;", "a<![CDATA[b &"},
      {"<![CDATA[]]>", ""},
  };
  for (const row& r : rows) EXPECT_EQ(plainText(r.content), r.text) << r.content;
}

TEST(AtomText, ChoosesTheRuleByTypeAndMode) {
  struct row {
    const char* content;
    const char* type;
    const char* mode;
    const char* text;
  } rows[] = {
      {" A &amp;lt; B ", "", "", "A &lt; B"},
      {"A &amp; B", "text", "", "A & B"},
      {"A &amp; B", "text/plain", "", "A & B"},
      {"<![CDATA[a &amp; b]]>", "text", "", "a &amp; b"},
      {"SGVsbG8=", "application/octet-stream", "", "Hello"},
      {"SGVsbG8=", "", "base64", "Hello"},
      {"not base64!", "image/png", "", "not base64!"},
      {"/w==", "image/png", "", "/w=="},  // decodes, but to no UTF-8 text
  };
  for (const row& r : rows) EXPECT_EQ(atomText(r.content, r.type, r.mode, ""), r.text) << r.content;
}

TEST(AtomText, HtmlAndXhtmlUseTheWrapperAndBaseSteps) {
  struct row {
    const char* content;
    const char* type;
    const char* base;
    const char* text;
  } rows[] = {
      {"<div xmlns=\"http://www.w3.org/1999/xhtml\">Foo <b>bar</b></div>", "xhtml", "",
       "Foo <b>bar</b>"},
      {"before <div>Foo</div> after", "xhtml", "", "Foo"},  // text beside the div is dropped
      {"<div>a</div><div>b</div>", "xhtml", "", "<div>a</div><div>b</div>"},  // two elements
      {"<p>a</p>", "xhtml", "", "<p>a</p>"},                                  // not a div
      {"Fish &amp;amp; chips", "html", "", "Fish &amp; chips"},
      {"<div>a &amp;amp; b</div>", "html", "", "a &amp; b"},
      {"<div><a href=\"x/y\">l</a></div>", "xhtml", "http://example.com/base/",
       "<a href=\"http://example.com/base/x/y\">l</a>"},
      {"<![CDATA[<img src=\"i.png\">]]>", "html", "http://example.com/a/",
       "<img src=\"http://example.com/a/i.png\"/>"},
      {"<![CDATA[<img src=\"i.png\">]]>", "html", "", "<img src=\"i.png\">"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(atomText(r.content, r.type, "", r.base), r.text) << r.content;
  }
}

}  // namespace
}  // namespace quenby::feed
