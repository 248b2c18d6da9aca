/*
 * Checks lookupDestination: two invocation names each have a destination of their own, and the
 * other names tried, among them a path, other casings and the empty string, all get one common
 * destination.
 */
#include "app/profiles.h"

#include <gtest/gtest.h>

using quenby::lookupDestination;

TEST(Profiles, InvocationNameIsTheWholeExactKey) {
  // The host macro stands between two string literals, so it must itself expand to a string
  // literal for the three to join into one URL.
  EXPECT_EQ(lookupDestination("morvane").rss, "https://" QUENBY_MAIN_HOST "/rss.xml");
  EXPECT_EQ(lookupDestination("morvane").elemid, "articleBody text");
  EXPECT_EQ(lookupDestination("pantrel").attrib, "class");
  EXPECT_EQ(lookupDestination("pantrel").elemid, "blog-post post-page");
  // No path stripping and no case folding: these all fall back to the snippets site.
  for (const char* name :
       {"/usr/bin/morvane", "./morvane", "Morvane", "MORVANE", "", "x", "quenby", "tessaly"}) {
    const quenby::searchDestination profile = lookupDestination(name);
    EXPECT_EQ(profile.rss, "https://" QUENBY_SNIPPETS_HOST "/rss.xml") << name;
    EXPECT_EQ(profile.elemtype, "article");
    EXPECT_EQ(profile.attrib, "itemtype");
    EXPECT_EQ(profile.elemid, "http://schema.org/SoftwareSourceCode");
    EXPECT_TRUE(profile.parseTitle);
    EXPECT_EQ(profile.extraCol, "Language");
  }
  EXPECT_FALSE(lookupDestination("morvane").parseTitle);
  EXPECT_EQ(lookupDestination("pantrel").extraCol, "");
}
