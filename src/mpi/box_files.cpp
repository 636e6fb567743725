#include "mpi/box_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/grid_layout.cuh"
#include "output/files.h"

namespace {

bool all_of(const Decomposition& d, bool mine) {
  int ok = mine ? 1 : 0, all = 0;
  MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_LAND, d.cart);
  return all != 0;
}

bool rank0_says(const Decomposition& d, bool verdict) {
  int v = verdict ? 1 : 0;
  MPI_Bcast(&v, 1, MPI_INT, 0, d.cart);
  return v != 0;
}

// Reports a failed MPI call on this rank; true when it succeeded.
bool succeeded(const Decomposition& d, int rc, const std::string& what) {
  if (rc == MPI_SUCCESS) return true;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(rc, text, &length);
  fprintf(stderr, "gpuhydro_mpi: rank %d: %s: %s\n", d.rank, what.c_str(), text);
  note_failure(what + ": " + text);
  return false;
}

// The subarray `sub` at `start` of a 3-d float array of `extent` (x fastest).
MPI_Datatype subarray(const int extent[3], const int sub[3], const int start[3]) {
  const int sizes[3] = {extent[2], extent[1], extent[0]};
  const int subsizes[3] = {sub[2], sub[1], sub[0]};
  const int starts[3] = {start[2], start[1], start[0]};
  MPI_Datatype t;
  MPI_Type_create_subarray(3, sizes, subsizes, starts, MPI_ORDER_C, MPI_FLOAT, &t);
  MPI_Type_commit(&t);
  return t;
}

// Where this block's cells lie in the box's file: the cells it owns (in the
// file and in its array) and its whole padded array.
struct Views {
  MPI_Datatype owned_in_file, owned_in_block, block_in_file;
  int owned_cells;
};

Views views(const Decomposition& d) {
  const int box[3] = {GLOBAL_NX, GLOBAL_NY, GLOBAL_NZ};
  int owned[3], file_start[3], block_start[3], offset[3];
  Views v;
  v.owned_cells = 1;
  for (int a = 0; a < 3; a++) {
    int lo, hi;
    owned_range(d, a, d.coords[a], &lo, &hi);
    offset[a] = block_offset(a, d.coords[a]);
    owned[a] = hi - lo;
    file_start[a] = lo;
    block_start[a] = lo - offset[a];
    v.owned_cells *= owned[a];
  }
  v.owned_in_file = subarray(box, owned, file_start);
  v.owned_in_block = subarray(BLOCK_PADDED, owned, block_start);
  v.block_in_file = subarray(box, BLOCK_PADDED, offset);
  return v;
}

const Views& block_views(const Decomposition& d) {
  static const Views v = views(d);
  return v;
}

// Rank 0 creates (or empties) the replacement of path, so that no rank's open
// depends on creating it.
bool create_replacement(const Decomposition& d, const char* path) {
  bool created = true;
  if (d.rank == 0) {
    FILE* f = open_replacement(path);
    created = f != nullptr && fclose(f) == 0;
  }
  return rank0_says(d, created);
}

// Opens a snapshot on every rank or on none.
bool open_everywhere(const Decomposition& d, const std::string& path, int mode, MPI_File* fh) {
  const int rc = MPI_File_open(d.cart, path.c_str(), mode, MPI_INFO_NULL, fh);
  const bool opened = succeeded(d, rc, "cannot open " + path);
  if (all_of(d, opened)) return true;
  if (opened) MPI_File_close(fh);
  return false;
}

// After the open every rank makes the same collective calls whatever fails
// on it, so that none waits for another. The data go with independent
// writes and reads: a rank whose write fails (a full disk, a file size
// limit) must not leave the others inside a collective transfer that it no
// longer takes part in, which hangs them. The ranks agree on every step's
// outcome before the next collective call, so the verdict is the same on
// every rank. The MPI library need not report every failed write (Open MPI
// 4.1's ompio returns success for a non-contiguous write that the file
// system refused), so each rank reads its part back and compares.
bool write_snapshot_replacement(const Decomposition& d, const char* target, const float* field) {
  const std::string path = replacement_of(target);
  const Views& v = block_views(d);
  std::vector<float> mine(v.owned_cells), back(v.owned_cells);
  int position = 0;
  MPI_Pack(field, 1, v.owned_in_block, mine.data(), (int)(sizeof(float) * mine.size()), &position, MPI_COMM_SELF);
  // Every value read back must have come from the file: none can match yet.
  for (size_t n = 0; n < mine.size(); n++) {
    unsigned bits;
    memcpy(&bits, &mine[n], sizeof bits);
    bits = ~bits;
    memcpy(&back[n], &bits, sizeof bits);
  }

  MPI_File fh;
  if (!create_replacement(d, target) || !open_everywhere(d, path, MPI_MODE_RDWR, &fh)) return false;
  bool ok = succeeded(d, MPI_File_set_view(fh, 0, MPI_FLOAT, v.owned_in_file, "native", MPI_INFO_NULL),
                      "cannot set the view of " + path);
  MPI_Status status;
  ok = ok &&
       succeeded(d, MPI_File_write_at(fh, 0, mine.data(), v.owned_cells, MPI_FLOAT, &status), "cannot write " + path);
  ok = all_of(d, ok) && succeeded(d, MPI_File_sync(fh), "cannot flush " + path);
  ok = all_of(d, ok) && succeeded(d, MPI_File_read_at(fh, 0, back.data(), v.owned_cells, MPI_FLOAT, &status),
                                  "cannot read back " + path);
  if (ok && memcmp(back.data(), mine.data(), sizeof(float) * mine.size()) != 0) {
    fprintf(stderr, "gpuhydro_mpi: rank %d: cannot write %s: its part of the file is not what it wrote\n", d.rank,
            path.c_str());
    note_failure(path + ": the part read back is not what was written");
    ok = false;
  }
  ok = succeeded(d, MPI_File_close(&fh), "cannot close " + path) && ok;
  return all_of(d, ok);
}

bool read_snapshot(const Decomposition& d, const std::string& path, float* field) {
  const Views& v = block_views(d);
  MPI_File fh;
  if (!open_everywhere(d, path, MPI_MODE_RDONLY, &fh)) return false;
  const MPI_Offset expected = (MPI_Offset)sizeof(float) * GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ;
  MPI_Offset size = 0;
  bool ok = succeeded(d, MPI_File_get_size(fh, &size), "cannot read the size of " + path);
  if (ok && size != expected && d.rank == 0)
    fprintf(stderr, "gpuhydro_mpi: %s holds %lld bytes, a snapshot of this box %lld\n", path.c_str(), (long long)size,
            (long long)expected);
  ok = ok && size == expected;
  ok = succeeded(d, MPI_File_set_view(fh, 0, MPI_FLOAT, v.block_in_file, "native", MPI_INFO_NULL),
                 "cannot set the view of " + path) &&
       ok;
  MPI_Status status;
  const int cells = NX * NY * NZ;
  const int rc = MPI_File_read_all(fh, field, cells, MPI_FLOAT, &status);
  int read = 0;
  if (rc == MPI_SUCCESS) MPI_Get_count(&status, MPI_FLOAT, &read);
  ok = succeeded(d, rc == MPI_SUCCESS && read != cells ? MPI_ERR_IO : rc, "cannot read " + path) && ok;
  return succeeded(d, MPI_File_close(&fh), "cannot close " + path) && ok;
}

// The part of [lo, hi) that the block at `coord` owns along `axis`.
void owned_part(const Decomposition& d, int axis, int coord, int lo, int hi, int* from, int* to) {
  int own_lo, own_hi;
  owned_range(d, axis, coord, &own_lo, &own_hi);
  *from = std::max(lo, own_lo);
  *to = std::min(hi, own_hi);
}

int owned_plane_of(const Decomposition& d, int coord_z, int z) {
  int lo, hi;
  owned_range(d, 2, coord_z, &lo, &hi);
  return z >= lo && z < hi ? z - block_offset(2, coord_z) : -1;
}

}  // namespace

bool save_box_state(const Decomposition& d, float* const fields[4], const char* const paths[4], bool with_grid_info,
                    const Manifest& state) {
  forget_failure();
  if (!rank0_says(d, d.rank != 0 || finish_interrupted_save(paths) == 1)) return false;
  bool mine = d.rank != 0 || !with_grid_info || write_grid_information_replacement((float)state.time) == 1;
  for (int n = 0; n < 4; n++) mine = write_snapshot_replacement(d, paths[n], fields[n]) && mine;
  const bool written = all_of(d, mine);

  bool saved = false;
  if (d.rank == 0) {
    if (written) {
      saved = install_state(paths, with_grid_info, state) == 1;
    } else {
      // The failure may have been another process's alone.
      if (first_failure().empty()) note_failure("another process could not write its part; see its messages");
      discard_state_replacements(paths, with_grid_info);
      fprintf(stderr, "gpuhydro_mpi: %s and the rest of its state were not saved; the files of the last one are kept\n",
              paths[0]);
    }
  }
  return rank0_says(d, saved);
}

bool load_box_snapshots(const Decomposition& d, const char* const paths[4], float* const fields[4]) {
  bool ok = true;
  for (int n = 0; n < 4 && ok; n++) ok = all_of(d, read_snapshot(d, paths[n], fields[n]));
  return ok;
}

int owned_plane(const Decomposition& d, int z) { return owned_plane_of(d, d.coords[2], z); }

void gather_box_plane(const Decomposition& d, int z, int x0, int x1, int y0, int y1, int buffers,
                      const float* const planes[], float* const out[]) {
  const int width = x1 - x0;
  std::vector<float> piece;
  for (int r = 0; r < d.size; r++) {
    int c[3];
    MPI_Cart_coords(d.cart, r, 3, c);
    int xa, xb, ya, yb;
    owned_part(d, 0, c[0], x0, x1, &xa, &xb);
    owned_part(d, 1, c[1], y0, y1, &ya, &yb);
    if (owned_plane_of(d, c[2], z) < 0 || xa >= xb || ya >= yb || (d.rank != r && d.rank != 0)) continue;
    const int w = xb - xa, h = yb - ya;
    piece.resize((size_t)buffers * w * h);
    if (d.rank == r) {
      // This block's part, from its own planes.
      const int ox = block_offset(0, c[0]), oy = block_offset(1, c[1]);
      for (int b = 0; b < buffers; b++)
        for (int y = ya; y < yb; y++)
          for (int x = xa; x < xb; x++)
            piece[((size_t)b * h + (y - ya)) * w + (x - xa)] = planes[b][grid_idx(x - ox, y - oy, 0)];
      if (r != 0) MPI_Send(piece.data(), (int)piece.size(), MPI_FLOAT, 0, 0, d.cart);
    } else {
      MPI_Recv(piece.data(), (int)piece.size(), MPI_FLOAT, r, 0, d.cart, MPI_STATUS_IGNORE);
    }
    if (d.rank != 0) continue;
    for (int b = 0; b < buffers; b++)
      for (int y = ya; y < yb; y++)
        for (int x = xa; x < xb; x++)
          out[b][(y - y0) * width + (x - x0)] = piece[((size_t)b * h + (y - ya)) * w + (x - xa)];
  }
}
