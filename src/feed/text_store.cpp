// The store of a feed's texts: blocks filled one after the other, long texts apart.
#include <cstring>

#include "feed/feed.h"

namespace quenby::feed {

namespace {

constexpr size_t blockSize = 64 << 10;
// Texts from here on get a buffer of their own, so that a block wastes at most this much.
constexpr size_t longText = 4 << 10;

}  // namespace

std::string_view keep(textStore& store, std::string_view text) {
  if (text.empty()) return {};
  if (text.size() >= longText) return store.wholeTexts.emplace_back(text);
  if (store.size - store.used < text.size()) {
    store.blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
    store.used = 0;
    store.size = blockSize;
  }
  char* at = store.blocks.back().get() + store.used;
  std::memcpy(at, text.data(), text.size());
  store.used += text.size();
  return {at, text.size()};
}

std::string_view keep(textStore& store, std::string&& text) {
  if (text.size() < longText) return keep(store, std::string_view(text));
  return store.wholeTexts.emplace_back(std::move(text));
}

}  // namespace quenby::feed
