// What every data file shares: the opening rule and the existence test.
#include "output/files.h"

#include <cstdio>

FILE* open_or_report(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (f == NULL) printf("Error opening %s\n", path);
  return f;
}

int exists(const char* fname) {
  FILE* f = fopen(fname, "r");
  if (f == NULL) return 0;
  fclose(f);
  return 1;
}
