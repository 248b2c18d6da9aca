#include "app/print_table.h"

#include "app/fatal.h"

namespace quenby {

// Placeholder until the table renderer lands.
void printTable(const std::vector<searchResult>&, std::string_view, const searchDestination&) {
  fatal("result table is not built yet");
}

}  // namespace quenby
