#include "mpi/sheared_x_faces.h"

#include <vector>

#include "boundaries/face_layers.cuh"
#include "boundaries/shear_interpolation.cuh"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/check_err.h"
#include "mpi/halo_faces.h"

namespace {

// The gathered columns of both ends, per field, as the single process's
// arrays hold them: COLUMNS columns (the low end's source columns CX_BOT + k
// at LOW + k, the high end's CX_TOP - BOUND_SIZE + k at HIGH + k) of the
// box's rows (its computational rows from CY_BOT, three periodic copies on
// either side) and the block's planes.
constexpr int COLUMNS = 8, LOW = 0, HIGH = COLUMNS - BOUND_SIZE;
static_assert(LOW + BOUND_SIZE - 1 < COLUMNS / 2 && HIGH > COLUMNS / 2, "the columns on their sides of the middle");

const Decomposition* decomposition = nullptr;
// The blocks at either x end with this block's z coordinate (null elsewhere),
// and the place of each of them in the grid of blocks.
MPI_Comm ends = MPI_COMM_NULL;
std::vector<int> end_coords;
bool at_low = false, at_high = false;
// Device buffers: this block's two source layers (low, high), the columns.
FaceBuffers layers;
float *d_layers = nullptr, *d_columns = nullptr;
std::vector<float> mine, gathered, columns;

int box_rows() { return GLOBAL_CELLS_Y + 2 * BOUND_SIZE; }
size_t column_floats() { return (size_t)COLUMNS * box_rows() * NZ; }
size_t layer_floats() { return (size_t)BOUND_SIZE * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z; }

__global__ void sheared_x_ghosts(FieldSet fields, int count, const float* d_columns, ShearColumns box, int fill_upper,
                                 int fill_lower) {
  __shared__ interp_slots s_coord_interp[INTERP_ORDER];
  __shared__ interp_slots s_val_interp[INTERP_ORDER];
  int source_x, target_x;
  face_layer(threadIdx.x, d_CX_BOT, d_CX_TOP, &source_x, &target_x);
  const bool upper = threadIdx.x < BOUND_SIZE;
  const int y = blockIdx.y * blockDim.y + threadIdx.y + d_CY_BOT;
  const int z = blockIdx.z * blockDim.z + threadIdx.z + d_CZ_BOT;
  if (y >= d_CY_TOP || z >= d_CZ_TOP || !(upper ? fill_upper : fill_lower)) return;
  // The upper ghost cells take the low end's columns, the lower ones the high end's.
  const int column = upper ? LOW + (source_x - d_CX_BOT) : HIGH + (source_x - (d_CX_TOP - BOUND_SIZE));
  const int row = y + d_BLOCK_ORIGIN_Y;
  const int target = target_x + d_NX * (y + d_NY * z);
  const size_t per_field = (size_t)box.nx * box.ny * d_NZ;
  for (int f = 0; f < count; f++) {
    const float* values = d_columns + f * per_field;
    fields.field[f][target] = x_faces_sheared() ? sheared_value_in(box, values, column, row, z, threadIdx.x,
                                                                   threadIdx.y, s_coord_interp, s_val_interp)
                                                : values[column + box.nx * (row + box.ny * z)];
  }
}

// The columns of the first `count` fields from their gathered layers: row r
// of the box is its computational row r - CY_BOT taken periodically, held by
// the block along y that owns it.
void assemble_columns(int count) {
  const int blocks = (int)end_coords.size() / 3;
  const size_t layer = layer_floats();
  std::vector<const float*> low_of(decomposition->blocks[1]), high_of(decomposition->blocks[1]);
  for (int b = 0; b < blocks; b++) {
    const int px = end_coords[3 * b], py = end_coords[3 * b + 1];
    const float* from = &gathered[b * 2 * count * layer];
    if (px == 0) low_of[py] = from;
    if (px == decomposition->blocks[0] - 1) high_of[py] = from + count * layer;
  }
  const int rows = box_rows();
  for (int f = 0; f < count; f++)
    for (int z = CZ_BOT; z < CZ_TOP; z++)
      for (int r = 0; r < rows; r++) {
        const int g = ((r - CY_BOT) % GLOBAL_CELLS_Y + GLOBAL_CELLS_Y) % GLOBAL_CELLS_Y;
        const int py = g / COMP_DOMAIN_SIZE_Y, local = g % COMP_DOMAIN_SIZE_Y;
        float* row = &columns[(size_t)f * COLUMNS * rows * NZ + (size_t)COLUMNS * (r + (size_t)rows * z)];
        for (int k = 0; k < BOUND_SIZE; k++) {
          const size_t cell = k + BOUND_SIZE * (local + (size_t)COMP_DOMAIN_SIZE_Y * (z - CZ_BOT));
          row[LOW + k] = low_of[py][f * layer + cell];
          row[HIGH + k] = high_of[py][f * layer + cell];
        }
      }
}

}  // namespace

void start_sheared_x_faces(const Decomposition& d) {
  decomposition = &d;
  at_low = d.coords[0] == 0;
  at_high = d.coords[0] == d.blocks[0] - 1;
  MPI_Comm_split(d.cart, at_low || at_high ? d.coords[2] : MPI_UNDEFINED, d.rank, &ends);
  if (ends == MPI_COMM_NULL) return;
  int size = 0;
  MPI_Comm_size(ends, &size);
  end_coords.resize(3 * size);
  MPI_Allgather(d.coords, 3, MPI_INT, end_coords.data(), 3, MPI_INT, ends);
  mine.assign(2 * FIELD_COUNT * layer_floats(), 0.0f);
  gathered.resize(size * mine.size());
  columns.assign(FIELD_COUNT * column_floats(), 0.0f);
}

void stop_sheared_x_faces() {
  if (d_layers) checkErr(cudaFree(d_layers));
  if (d_columns) checkErr(cudaFree(d_columns));
  d_layers = d_columns = nullptr;
  if (ends != MPI_COMM_NULL) MPI_Comm_free(&ends);
}

void fill_sheared_x_faces(const FieldSet& fields, int count) {
  if (ends == MPI_COMM_NULL) return;
  // Made on first use, once the device has been reset.
  if (!d_layers) {
    checkErr(cudaMalloc(&d_layers, sizeof(float) * mine.size()));
    checkErr(cudaMalloc(&d_columns, sizeof(float) * columns.size()));
    for (int n = 0; n < FACES; n++) layers.box[n] = CellBox{{0, 0, 0}, {0, 0, 0}};
    layers.box[0] = inner_face(0);
    layers.box[1] = inner_face(1);
    for (int n = 0; n < FACES; n++) layers.values[n] = d_layers;
  }
  // The two source layers of the fields, one after the other.
  layers.values[1] = d_layers + count * layer_floats();
  const size_t sent = 2 * count * layer_floats();
  pack_faces(layers, fields, count);
  checkErr(cudaMemcpy(mine.data(), d_layers, sizeof(float) * sent, cudaMemcpyDeviceToHost));
  MPI_Allgather(mine.data(), (int)sent, MPI_FLOAT, gathered.data(), (int)sent, MPI_FLOAT, ends);
  assemble_columns(count);
  const size_t assembled = count * column_floats();
  checkErr(cudaMemcpy(d_columns, columns.data(), sizeof(float) * assembled, cudaMemcpyHostToDevice));
  const ShearColumns box = {COLUMNS, box_rows(), CY_BOT, CY_BOT + GLOBAL_CELLS_Y};
  const dim3 block(2 * BOUND_SIZE, 4, 1);
  const dim3 grid(1, (COMP_DOMAIN_SIZE_Y + 3) / 4, COMP_DOMAIN_SIZE_Z);
  launch<sheared_x_ghosts>(grid, block, 0, 0, fields, count, d_columns, box, at_high ? 1 : 0, at_low ? 1 : 0);
  cudaDeviceSynchronize();
}
