/*
 * Checks the text functions in two groups: those that decode UTF-8 and work on Unicode code
 * points, and the ASCII ones that judge single bytes. Most tests walk a table or a list of
 * characters, and since they use EXPECT rather than ASSERT, one failing row does not stop the
 * rest. Non-ASCII text is spelled as byte escapes, so an expected result means exact bytes. The
 * tests share no state and can run in any order.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/ascii.h"

using namespace quenby::text;

// Lower-casing serves as the probe for the decoder: whatever it rejects shows up in the output as
// EF BF BD. The count is per byte, not per broken sequence, so the three bytes ED A0 80 give three
// replacements, nine bytes in all.
TEST(Utf8, EachInvalidByteBecomesOneReplacementCharacter) {
  struct Case {
    std::string input;
    std::string lowered;
  } cases[] = {
      {"ABC", "abc"},
      {"\xC3\x84rger", "\xC3\xA4rger"},          // Ä -> ä
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut-off sequence: two bytes, two U+FFFD
      {"a\xFFz", "a\xEF\xBF\xBDz"},              // byte that never starts a sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600 stays
  };
  for (const Case& c : cases) EXPECT_EQ(toLowerSimple(c.input), c.lowered) << c.input;
}

TEST(CaseMapping, IsSimpleAndOneToOne) {
  EXPECT_EQ(toLowerSimple("STRASSE \xC3\x9F"), "strasse \xC3\x9F");  // ß is not expanded
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, \x9F
  // and the "e" would be read as one escape.
  EXPECT_EQ(toUpperSimple("stra\xC3\x9F"
                          "e"),
            "STRA\xC3\x9F"
            "E");                                                    // nor upper-cased to SS
  EXPECT_EQ(toLowerSimple("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x83");  // Σ always gives σ
  // One-to-one counts characters, not bytes: two bytes go in and one comes out. The full mapping
  // would add a combining dot, U+0307.
  EXPECT_EQ(toLowerSimple("\xC4\xB0"), "i");                         // İ has the simple mapping i
  EXPECT_EQ(toUpperSimple("language #1"), "LANGUAGE #1");
}

TEST(Properties, WhiteSpacePunctuationAndDigits) {
  for (char32_t c : std::u32string{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                                   0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<uint32_t>(c);
  // The braces build the string from a list, so 0x00 is a tested element and not a terminator.
  // U+200B and U+FEFF lack the White_Space property despite being called spaces.
  for (char32_t c : std::u32string{0x00, 0x1C, 0x200B, 0xFEFF, 'a'})
    EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : std::u32string{'!', '.', '(', '_', '-', 0x3001, 0x00BF})
    EXPECT_TRUE(isPunctuation(c));
  // '+' and '$' are symbols in Unicode, although C's ispunct accepts them.
  for (char32_t c : std::u32string{'a', '+', '$', '1', ' '}) EXPECT_FALSE(isPunctuation(c));
  EXPECT_TRUE(isDecimalDigit(0x0663));   // Arabic-Indic three
  EXPECT_FALSE(isDecimalDigit(0x00B2));  // superscript two is No, not Nd
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimWhiteSpace("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
  EXPECT_EQ(trimWhiteSpace("\xC2\x85\n"), "");
  EXPECT_EQ(trimWhiteSpaceEnd("x \xE2\x80\xA8"), "x");
  // A0 counts as space only as part of the pair C2 A0, as in the first case. The stray bytes also
  // come back as they were, not as U+FFFD.
  EXPECT_EQ(trimWhiteSpace("\xA0x\xA0"), "\xA0x\xA0");  // lone continuation bytes are not space
  EXPECT_TRUE(isBlank(" \t\r\n"));
  EXPECT_FALSE(isBlank(" . "));
  EXPECT_EQ(lastCharacter("ab\xC3\xA9"), char32_t{0xE9});
  EXPECT_EQ(firstCharacter("\xE2\x80\x9Cq"), char32_t{0x201C});
}

TEST(ShowControls, MakesControlsVisibleAndKeepsWhatIsAsked) {
  const keptControls none;
  // The flags are positional. The cases below keep tab, line feed and colour sequences but show
  // carriage return, so the single false stands for the last.
  const keptControls terminal{true, true, false, true};  // what a snippet on a terminal keeps
  struct controlCase {
    const char* name;
    std::string_view in;
    keptControls kept;
    std::string_view out;
  };
  using namespace std::string_view_literals;
  // Only the control itself is rewritten: an unkept ESC [ becomes \x1b followed by a plain "[". A
  // C1 control is shown by its code point, so C2 9B gives one \x9b, the same as a stray 9B byte.
  // The sv suffix carries the length past the embedded NUL, which would otherwise end the text.
  const controlCase cases[] = {
      {"plain text and UTF-8 unchanged", "a \xC3\xA9 \xE4\xB8\x80 \xEF\xBF\xBD", none,
       "a \xC3\xA9 \xE4\xB8\x80 \xEF\xBF\xBD"},
      {"window title, clipboard and clearing the screen",
       "A \x1b]0;pwned\x07\x1b]52;c;cHduZWQ=\x07\x1b[2J", terminal,
       "A \\x1b]0;pwned\\x07\\x1b]52;c;cHduZWQ=\\x07\\x1b[2J"},
      {"colour and style sequences kept", "\x1b[1;31mred\x1b[0m \x1b[38:5:1m", terminal,
       "\x1b[1;31mred\x1b[0m \x1b[38:5:1m"},
      {"colour sequences shown when not kept", "\x1b[31mred", none, "\\x1b[31mred"},
      {"an unfinished or other CSI sequence", "\x1b[31 \x1b[?25l \x1b[", terminal,
       "\\x1b[31 \\x1b[?25l \\x1b["},
      {"bell, backspace, NUL and DEL", "a\x07\x08\0b\x7f"sv, terminal, "a\\x07\\x08\\x00b\\x7f"},
      {"tab and line feed kept, carriage return shown", "a\tb\nc\rd", terminal, "a\tb\nc\\x0dd"},
      {"tab, line feed and carriage return shown", "a\tb\nc\rd", none, "a\\x09b\\x0ac\\x0dd"},
      {"C1 controls: CSI and NEL",
       "a\xC2\x9B"
       "2Jb\xC2\x85",
       terminal, "a\\x9b2Jb\\x85"},
      {"stray bytes 0x80-0x9F shown, others copied", "\x9B\x80\xA0\xFF\xC3", terminal,
       "\\x9b\\x80\xA0\xFF\xC3"},
      {"U+00A0 onwards are no controls", "\xC2\xA0\xC2\xA9", none, "\xC2\xA0\xC2\xA9"},
  };
  for (const controlCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(showControls(c.in, c.kept), c.out);
    // The predicate must agree with the conversion: true exactly when the output differs from the
    // input.
    EXPECT_EQ(hasHiddenControls(c.in, c.kept), c.in != c.out);
    // Declared before the view, since the result may point into it and must not outlive it.
    std::string storage;
    const std::string_view shown = showControls(c.in, c.kept, storage);
    EXPECT_EQ(shown, c.out);
    EXPECT_EQ(shown.data() == c.in.data(), c.in == c.out);  // unchanged text is not copied
  }
}

// Form feed is space only for HTML, and vertical tab for none of the three, unlike C's isspace.
TEST(Ascii, EachFormatHasItsOwnWhiteSpace) {
  struct Case {
    char c;
    bool html, xml, json;
  } cases[] = {
      {' ', true, true, true},     {'\t', true, true, true},      {'\n', true, true, true},
      {'\r', true, true, true},    {'\f', true, false, false},    {'\v', false, false, false},
      {'\0', false, false, false}, {'\x85', false, false, false},  // a byte, not U+0085
      {'a', false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isHtmlSpace(c.c), c.html) << int{c.c};
    EXPECT_EQ(isXmlSpace(c.c), c.xml) << int{c.c};
    EXPECT_EQ(isJsonSpace(c.c), c.json) << int{c.c};
  }
}

TEST(Ascii, DigitsAndCaseStayWithinAscii) {
  EXPECT_EQ(hexDigitValue('7'), 7);
  EXPECT_EQ(hexDigitValue('b'), 11);
  EXPECT_EQ(hexDigitValue('F'), 15);
  // Mostly the neighbours of the valid ranges: '/' and ':' enclose the digits, '@' and 'G' the
  // capitals, '`' and 'g' the small letters. \x80 is negative where char is signed.
  for (char c : std::string("gG/:@`\x80 ")) EXPECT_EQ(hexDigitValue(c), -1) << int{c};
  EXPECT_TRUE(isAsciiAlphanumeric('z') && isAsciiAlphanumeric('Z') && isAsciiAlphanumeric('0'));
  EXPECT_FALSE(isAsciiAlpha('@') || isAsciiAlpha('[') || isAsciiAlpha('`') || isAsciiAlpha('{'));
  EXPECT_TRUE(equalsIgnoringAsciiCase("Content-TYPE", "content-type"));
  // The last bytes, 89 and A9, also differ by just 0x20, so folding that bit without a letter
  // check would wrongly match them.
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII case
  EXPECT_FALSE(equalsIgnoringAsciiCase("[", "{"));                // 0x20 apart, but not letters
  EXPECT_TRUE(startsWithIgnoringAsciiCase("HTML 4.01", "html"));
  // A text shorter than the prefix is no match, even though all of it agrees.
  EXPECT_FALSE(startsWithIgnoringAsciiCase("HT", "html"));
}
