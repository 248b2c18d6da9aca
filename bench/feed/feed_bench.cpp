// Parsing speed of generated RSS and Atom feeds in MB/s, and the peak heap use of one parse
// relative to the body's size. The feeds are generated here, deterministically, at bench time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "feed/feed.h"

// Heap accounting for the peak-memory counter: every allocation of the process goes through here.
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t now = liveBytes += n;
  size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
// Kept out of line: inlined into a container's deallocation, GCC sees the free() of memory that
// operator new handed out and warns of a mismatch that is not there.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  liveBytes -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

namespace {

// A small deterministic generator, so that every run parses the same bytes.
struct lcg {
  uint64_t state = 42;
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
};

constexpr const char* words[] = {
    "feed",    "parser", "caf\xC3\xA9", "news",   "update",
    "release", "notes",  "&amp;",       "weekly", "\xE2\x80\x9Cquote\xE2\x80\x9D",
    "build",   "tests"};

// The same words in windows-1252.
constexpr const char* words1252[] = {"feed",   "parser",        "caf\xE9", "news",
                                     "update", "release",       "notes",   "&amp;",
                                     "weekly", "\x93quote\x94", "build",   "tests"};

bool inWindows1252 = false;

std::string phrase(lcg& g, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    size_t w = g.next() % std::size(words);
    s += inWindows1252 ? words1252[w] : words[w];
  }
  return s;
}

std::string makeRss(size_t target, bool windows1252 = false) {
  lcg g;
  inWindows1252 = windows1252;
  std::string s = std::string("<?xml version=\"1.0\" encoding=\"") +
                  (windows1252 ? "windows-1252" : "UTF-8") +
                  "\"?>\n<rss version=\"2.0\" "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                  "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                  "<title>Generated feed</title><link>https://example.com/</link>\n";
  for (size_t i = 0; s.size() < target; ++i) {
    s += "<item>\n  <title>" + phrase(g, 6) + "</title>\n  <link>https://example.com/posts/" +
         std::to_string(i) + "</link>\n  <guid isPermaLink=\"false\">id-" + std::to_string(i) +
         "</guid>\n  <pubDate>Tue, 22 Dec 2026 05:00:00 GMT</pubDate>\n  <dc:creator>" +
         phrase(g, 2) + "</dc:creator>\n  <category>" + phrase(g, 1) + "</category><category>" +
         phrase(g, 2) + "</category>\n  <description>" + phrase(g, 40) +
         "</description>\n  <content:encoded><![CDATA[<p>" + phrase(g, 80) +
         "</p><p><a href=\"x\">" + phrase(g, 30) + "</a></p>]]></content:encoded>\n</item>\n";
  }
  s += "</channel>\n</rss>\n";
  return s;
}

std::string makeAtom(size_t target) {
  lcg g;
  inWindows1252 = false;
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
      "xml:base=\"https://example.com/\">\n<title>Generated feed</title>\n";
  for (size_t i = 0; s.size() < target; ++i) {
    s += "<entry>\n  <title type=\"text\">" + phrase(g, 6) +
         "</title>\n  <id>urn:id:" + std::to_string(i) +
         "</id>\n  <link rel=\"alternate\" href=\"posts/" + std::to_string(i) +
         "\"/>\n  <link rel=\"self\" href=\"posts/" + std::to_string(i) +
         ".atom\"/>\n  <updated>2026-12-22T05:00:00Z</updated>\n  <category term=\"" +
         phrase(g, 1) + "\" label=\"" + phrase(g, 2) + "\"/>\n  <author><name>" + phrase(g, 2) +
         "</name></author>\n  <summary>" + phrase(g, 40) +
         "</summary>\n  <content type=\"html\">&lt;p&gt;" + phrase(g, 100) +
         "&lt;/p&gt;</content>\n</entry>\n";
  }
  s += "</feed>\n";
  return s;
}

void parse(benchmark::State& state, const std::string& body) {
  size_t items = 0;
  size_t peak = 0;
  for (auto _ : state) {
    size_t before = liveBytes.load();
    peakBytes = before;
    quenby::feed::feedResult r = quenby::feed::parseFeed(body);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    items = r.items.size();
    peak = peakBytes.load() - before;
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(body.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["items"] = static_cast<double>(items);
  // Heap held at the worst moment of one parse, beyond the body itself, per byte of body.
  state.counters["peakHeap/body"] = static_cast<double>(peak) / static_cast<double>(body.size());
}

void rss5(benchmark::State& state) {
  static const std::string body = makeRss(5u << 20);
  parse(state, body);
}
void rss50(benchmark::State& state) {
  static const std::string body = makeRss(50u << 20);
  parse(state, body);
}
void rss1252(benchmark::State& state) {
  static const std::string body = makeRss(5u << 20, true);
  parse(state, body);
}
void atom5(benchmark::State& state) {
  static const std::string body = makeAtom(5u << 20);
  parse(state, body);
}

}  // namespace

BENCHMARK(rss5)->Name("parseFeed/rss/5MB")->Unit(benchmark::kMillisecond);
BENCHMARK(rss50)->Name("parseFeed/rss/50MB")->Unit(benchmark::kMillisecond);
BENCHMARK(rss1252)->Name("parseFeed/rss-windows-1252/5MB")->Unit(benchmark::kMillisecond);
BENCHMARK(atom5)->Name("parseFeed/atom/5MB")->Unit(benchmark::kMillisecond);
