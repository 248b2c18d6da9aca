// Reads the collection of real feeds in data/real-feeds; a missing file is a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "feed/feed.h"

namespace quenby::feed {
namespace {

const std::filesystem::path folder = std::filesystem::path(QUENBY_DATA_DIR) / "real-feeds";

struct realFeed {
  const char* file;
  const char* error;  // "" when the feed must parse
  size_t count;
  std::vector<std::string> firstTitles;
};

// Counts and titles as our rules give them; where they differ from the collection's notes the
// comment names the rule.
const realFeed realFeeds[] = {
    {"rss-parser__latin2.rss",
     "",
     1,
     {"ZA\xC5\xBB\xC3\x93\xC5\x81\xC4\x86 G\xC4\x98\x53L\xC4\x84 JA\xC5\xB9\xC5\x83"}},
    {"rss-parser__encoding-gb2312.xml",
     "",
     20,
     {"\xE4\xB9\xA0\xE8\xBF\x91\xE5\xB9\xB3\xE4\xB8\xBA\xE4\xBD\x95\xE5\xA6\x82\xE6\xAD\xA4\xE5"
      "\xBC\xBA\xE8\xB0\x83\xE5\xB4\x87\xE5\xB0\x9A\xE8\x8B\xB1\xE9\x9B\x84\xEF\xBC\x9F"}},
    {"rss-parser__encoding.rss",
     "",
     40,
     {"M\xC3\xA3"
      "e de utente \xC3\xA9 a nova presidente da Rar\xC3\xADssimas",
      "Rea\xC3\xA7\xC3\xB5"
      "es dos partidos ao veto de Marcelo"}},
    // White space before the XML declaration is tolerated.
    {"rss-parser__rss091.rss",
     "",
     15,
     {"Vida de jogador: trocando seis por nada", "Palavras de ordem"}},
    {"rss-parser__heraldsun.rss", "", 2, {"The First Item", "The Second Item"}},
    // Latin-1 bytes without a declaration are read as UTF-8, which they are not.
    {"rss-parser__uolNoticias.rss", "XML syntax error on line 5: invalid UTF-8", 0, {}},
    // CDATA contents are taken literally, references and markup included.
    {"rss-parser__craigslist.rss",
     "",
     25,
     {"Bright, Spacious Beautiful Victorian (oakland north / temescal) &#x0024;4300 3bd "
      "1930ft<sup>2</sup>",
      "Beautifully Remodeled 1 BR with Garage Parking (Pacific Heights) &#x0024;3449"}},
    {"rss-parser__customfields.rss",
     "",
     15,
     {"ISUZU launches the \xE2\x80\x98mu-X\xE2\x80\x99 premium full-size 7 seater SUV in Bengaluru",
      "Off beat courses for the next generation"}},
    {"rss-parser__content-encoded.rss",
     "",
     7,
     {"THE CREATIVE FORAGER", "Eight Reasons You Shouldn\xE2\x80\x99t Grow Your Own Food"}},
    {"rss-parser__narro.rss", "", 1, {"FAQ for Narro"}},
    {"rss-parser__itunes-keywords.rss", "", 1, {"Taverncast 62 - Temporal Anomaly"}},
    {"rss-parser__heise.atom",
     "",
     15,
     {"Java-Anwendungsserver: Red Hat gibt WildFly 10 frei",
      "Scrum Day 2016: Bewerbungen f\xC3\xBCr Vortr\xC3\xA4ge und Workshops"}},
    {"rss-parser__reddit-home.rss", "", 24, {"How the British as seen by Americans and Europeans"}},
    {"rss-parser__atom-customfields.atom",
     "",
     15,
     {"Buy Now, Bitches*", "What Happens in an Internet Minute?"}},
    {"rss-parser__incomplete-fields.atom", "", 1, {""}},
    {"rss-parser__unrecognized.rss", "Failed to detect feed type", 0, {}},
    {"node-feedparser__iconv.xml",
     "",
     10,
     {"\xD0\x92 \xD0\x91\xD1\x83\xD0\xB7\xD1\x83\xD0\xBB\xD1\x83\xD0\xBA\xD0\xB5 \xD0\xB3\xD0\xBB"
      "\xD0\xB0\xD0\xB2\xD0\xBD\xD1\x8B\xD0\xB5 \xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBF"
      "\xD0\xBB\xD0\xBE\xD1\x89\xD0\xB0\xD0\xB4\xD0\xBA\xD0\xB8 \xE2\x80\x93 \xD0\xB4\xD0\xB5"
      "\xD1\x82\xD1\x81\xD0\xB0\xD0\xB4 \xD0\xB8 \xD0\x9B\xD0\xB5\xD0\xB4\xD0\xBE\xD0\xB2\xD1\x8B"
      "\xD0\xB9 \xD0\xB4\xD0\xB2\xD0\xBE\xD1\x80\xD0\xB5\xD1\x86"}},
    {"node-feedparser__intertwingly.atom", "", 20, {"Inhibiting Suspend", "utf8mb4"}},
    {"node-feedparser__ongoing.atom",
     "",
     20,
     {"Get Those J1 Papers In", "5\xE2\x9C\xAD\xE2\x99\xAB: Better Get Hit In Your Soul"}},
    // The Atom elements are under a declared prefix, so they are extension elements and the
    // root holds no "entry" child.
    {"node-feedparser__plasmasturm01.atom", "", 0, {}},
    {"node-feedparser__itunes_podcast_ios11.xml",
     "",
     6,
     {"Knowing Saint, Knowing Harry Ahaaa",
      "CU Podcast Xtra - Celtic Post Match v Hearts Aug 2017"}},
    {"node-feedparser__rss2sample.xml", "", 4, {"Star City", ""}},
    {"node-feedparser__rss-with-relative-urls.xml",
     "",
     2,
     {"Neverwinter & Jingle Jam Humble Bundle!", "2x Underdark Currency & 15% off Bags!"}},
    {"node-feedparser__rss-with-item-scoped-html-base.xml", "", 2, {"First", "Second"}},
    // Only "item" children of the channel are items; the nested ones are not.
    {"node-feedparser__illegally-nested.xml", "", 10, {"My Professional Armchair Analysis of CES"}},
    // A lone "&" is kept as written.
    {"node-feedparser__saxerror.xml", "", 3, {"Good Item", "Bad Item"}},
    {"node-feedparser__title-with-angle-brackets.xml", "", 1, {"RSS <<< Title >>>"}},
    {"node-feedparser__category-feed.xml",
     "",
     1,
     {"E.P.A. Plan to Clean Up Gowanus Canal Meets Local Resistance"}},
    {"node-feedparser__wapowellness-altns.xml",
     "",
     29,
     {"Schools minister to kids\xE2\x80\x99 fitness and nutrition needs", "Featured Advertiser"}},
    {"node-feedparser__atom-with-tag-uri-links.xml", "", 1, {"Test Entry"}},
    {"RSParser__DaringFireball.json",
     "",
     48,
     {"The Talk Show: \xE2\x80\x98I Do Like Throwing a Baby\xE2\x80\x99",
      "Virgin Mobile Partners With Apple to Go iPhone-Only With $1 Service"}},
    {"RSParser__inessential.json",
     "",
     20,
     {"James Dempsey and the Breakpoints Benefit App Camp for Girls",
      "Evergreen Diary #1: Open Source"}},
    {"RSParser__pxlnv.json",
     "",
     20,
     {"Uber Lost $4.5 Billion in 2017",
      "Under the Guise of Security, Facebook is Promoting Their VPN in Their iOS App"}},
    {"RSParser__3960.json",
     "",
     20,
     {"Lecker, lecker", "\xE2\x80\x9ESabine\xE2\x80\x9C am Flughafen Amsterdam"}},
    // Cut off: the text does not begin with one well-formed JSON value, so it is not recognised.
    {"RSParser__allthis-partial.json", "Failed to detect feed type", 0, {}},
};

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RealFeeds, EachParsesAsExpected) {
  for (const realFeed& f : realFeeds) {
    std::filesystem::path path = folder / f.file;
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << f.file << " is missing from the collection";
      continue;
    }
    feedResult r = parseFeed(readFile(path));
    if (*f.error) {
      EXPECT_FALSE(r.ok) << f.file;
      EXPECT_EQ(r.error, f.error) << f.file;
      continue;
    }
    ASSERT_TRUE(r.ok) << f.file << ": " << r.error;
    EXPECT_EQ(r.items.size(), f.count) << f.file;
    for (size_t i = 0; i < f.firstTitles.size() && i < r.items.size(); ++i)
      EXPECT_EQ(r.items[i].title, f.firstTitles[i]) << f.file << " item " << i;
  }
}

TEST(RealFeeds, LinksAndCategoriesOfSomeFeeds) {
  struct row {
    const char* file;
    std::string link;
    std::vector<std::string> categories;
  } rows[] = {
      // xml:base on the feed (absolute) and on the entry (relative) both reach the link.
      {"node-feedparser__ongoing.atom",
       "http://www.tbray.org/ongoing/When/200x/2006/12/12/Java-One-CFP",
       {"Technology/Java", "Technology", "Java"}},
      // The label wins over the term.
      {"rss-parser__reddit-home.rss",
       "https://www.reddit.com/r/funny/comments/42tizy/how_the_british_as_seen_by_americans_and_"
       "europeans/",
       {"/r/funny"}},
      {"node-feedparser__atom-with-tag-uri-links.xml",
       "tag:mefi.social,2024-01-26:objectId=20368395",
       {}},
      // An empty "category" element gives an empty entry.
      {"node-feedparser__wapowellness-altns.xml",
       "http://feeds.washingtonpost.com/click.phdo?i=cc0c5fb09865354bbec8415210a554da",
       {"", "YMCA", "high school"}},
      {"node-feedparser__saxerror.xml", "http://example.com/good", {}},
  };
  for (const row& r : rows) {
    feedResult f = parseFeed(readFile(folder / r.file));
    ASSERT_TRUE(f.ok && !f.items.empty()) << r.file << ": " << f.error;
    EXPECT_EQ(f.items[0].link, r.link) << r.file;
    EXPECT_EQ(std::vector<std::string>(f.items[0].categories.begin(), f.items[0].categories.end()),
              r.categories)
        << r.file;
  }
}

}  // namespace
}  // namespace quenby::feed
