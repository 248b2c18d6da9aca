#include "app/run.h"

int main(int argc, char** argv) {
  return quenby::run(argc, argv);
}
