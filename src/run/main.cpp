// rbear: range and bearing from a home position to every station of a list.
#include "run/run.h"

int main() {
  rbear::MAIN_ROUTINE();
}
