// data/kk_used.ac: the log of the forcing wave vectors.
#include <cstdio>

#include "config/config.h"
#include "output/files.h"
#include "physics/forcing_run.h"

namespace {

const char* const USED_K_PATH = "data/kk_used.ac";

}  // namespace

void init_used_k_file(float kaver) {
  const int found = exists(USED_K_PATH);
  if (found) cut_half_row(USED_K_PATH);
  if (found && !is_empty_file(USED_K_PATH)) return;
  FILE* f = open_or_report(USED_K_PATH, "w");
  if (f == NULL) return;
  print_forcing_log_header(f, kaver);
  close_or_report(f, USED_K_PATH);
}

void save_used_k(const ForcingWave& wave) {
  FILE* f = open_or_report(USED_K_PATH, "a");
  if (f == NULL) return;
  print_forcing_log_row(f, wave);
  close_or_report(f, USED_K_PATH);
}

long long used_k_file_bytes() { return file_bytes(USED_K_PATH); }

void keep_used_k_rows_of_state(long long state_bytes) { keep_rows_of_state(USED_K_PATH, state_bytes); }
