// The gamma tables of the native build, for gamma_check.exe's to be compared with.
#include "tools/gamma_check/gamma_lines.h"

int main() {
  PrintGammaLines();
  return 0;
}
