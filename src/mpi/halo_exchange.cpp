#include "mpi/halo_exchange.h"

#include <vector>

#if __has_include(<mpi-ext.h>)
#include <mpi-ext.h>
#endif

#include "boundaries/boundcond.h"
#include "config/config.h"
#include "gpu/check_err.h"
#include "integration/rungekutta2N.h"
#include "mpi/halo_faces.h"
#include "mpi/sheared_x_faces.h"

namespace {

// The two kinds of exchange, by what travels together.
enum Kind { FIELDS, SCALAR, KINDS };
constexpr int KIND_FIELDS[KINDS] = {FIELD_COUNT, 1};

struct Exchange {
  int fields;
  unsigned own_axes;  // the axes along which the block is its own neighbour
  float* d_send;      // the face layers that travel, one after the other
  float* d_recv;      // the ghost faces they fill
  float* h_send;      // their pinned host copies, when staged
  float* h_recv;
  size_t floats;
  FaceBuffers pack, unpack;
  std::vector<MPI_Request> sends, receives;
};

const Decomposition* decomposition = nullptr;
// The exchanges' own copy of the Cartesian communicator: the receives posted
// ahead match no other message between the same ranks.
MPI_Comm halo_comm = MPI_COMM_NULL;
Exchange exchanges[KINDS];
bool ready = false, staged = false;
double elapsed_ms = 0.0;

// Whether MPI reads and writes device memory itself: always with the host
// backend, whose device memory is host memory; with CUDA when the library
// says it is CUDA-aware.
bool mpi_takes_device_memory() {
#if !defined(GPUHYDRO_BACKEND_CUDA)
  return true;
#elif defined(MPIX_CUDA_AWARE_SUPPORT) && MPIX_CUDA_AWARE_SUPPORT
  return MPIX_Query_cuda_support() == 1;
#else
  return false;
#endif
}

// The neighbour across face f, and the tag of the layer sent across it: a
// block receives into face f what its neighbour sent across the opposite face.
int neighbour(int face) { return face % 2 == 0 ? decomposition->lower[face / 2] : decomposition->upper[face / 2]; }
int opposite(int face) { return face ^ 1; }
int tag(int kind, int sent_across) { return kind * FACES + sent_across; }
bool self_neighbour(int face) { return neighbour(face) == decomposition->rank; }

// MPI_Startall and MPI_Waitall over a list that may be empty (a block that is
// its own neighbour along every axis sends nothing).
void start_all(std::vector<MPI_Request>& requests) {
  if (!requests.empty()) MPI_Startall((int)requests.size(), requests.data());
}
void wait_all(std::vector<MPI_Request>& requests) {
  if (!requests.empty()) MPI_Waitall((int)requests.size(), requests.data(), MPI_STATUSES_IGNORE);
}

// The faces that travel: a block that is its own neighbour along an axis
// fills that axis's faces itself, by periodic copies in its own arrays.
CellBox travelling(CellBox box, int face) { return self_neighbour(face) ? CellBox{} : box; }

void set_up(int kind) {
  Exchange& e = exchanges[kind];
  e.fields = KIND_FIELDS[kind];
  e.own_axes = 0;
  size_t offsets[FACES + 1] = {0};
  for (int f = 0; f < FACES; f++) {
    offsets[f + 1] = offsets[f] + (size_t)e.fields * volume(travelling(inner_face(f), f));
    if (self_neighbour(f)) e.own_axes |= axis_bit(f / 2);
  }
  e.floats = offsets[FACES];
  const size_t bytes = e.floats * sizeof(float);
  checkErr(cudaMalloc(&e.d_send, bytes));
  checkErr(cudaMalloc(&e.d_recv, bytes));
  e.h_send = e.h_recv = nullptr;
  if (staged) {
    checkErr(cudaMallocHost((void**)&e.h_send, bytes));
    checkErr(cudaMallocHost((void**)&e.h_recv, bytes));
  }
  float* const mpi_send = staged ? e.h_send : e.d_send;
  float* const mpi_recv = staged ? e.h_recv : e.d_recv;
  for (int f = 0; f < FACES; f++) {
    const int count = (int)(offsets[f + 1] - offsets[f]);
    // Ghost face f takes the layer its neighbour sent across the opposite face.
    e.pack.box[f] = travelling(inner_face(f), f);
    e.pack.values[f] = e.d_send + offsets[f];
    e.unpack.box[f] = travelling(ghost_face(f), f);
    e.unpack.values[f] = e.d_recv + offsets[f];
    if (self_neighbour(f)) continue;
    MPI_Request r;
    MPI_Send_init(mpi_send + offsets[f], count, MPI_FLOAT, neighbour(f), tag(kind, f), halo_comm, &r);
    e.sends.push_back(r);
    MPI_Recv_init(mpi_recv + offsets[f], count, MPI_FLOAT, neighbour(f), tag(kind, opposite(f)), halo_comm, &r);
    e.receives.push_back(r);
  }
  start_all(e.receives);
}

void exchange(int kind, const FieldSet& fields) {
  // The buffers are made on first use, once the device has been reset.
  if (!ready) {
    staged = !mpi_takes_device_memory();
    for (int k = 0; k < KINDS; k++) set_up(k);
    ready = true;
  }
  Exchange& e = exchanges[kind];
  const size_t bytes = e.floats * sizeof(float);
  // The timer covers the exchange, not the kernels queued before it.
  cudaDeviceSynchronize();
  const double start = MPI_Wtime();

  pack_faces(e.pack, fields, e.fields);
  // MPI reads the layers only when they are complete.
  if (staged)
    checkErr(cudaMemcpy(e.h_send, e.d_send, bytes, cudaMemcpyDeviceToHost));
  else
    cudaDeviceSynchronize();
  start_all(e.sends);
  // The block's own faces while the layers travel: periodic copies read only
  // computational cells, and no two faces share a cell.
  periodic_faces_along(fields.field, e.fields, e.own_axes);
  wait_all(e.receives);
  if (staged) checkErr(cudaMemcpy(e.d_recv, e.h_recv, bytes, cudaMemcpyHostToDevice));
  unpack_faces(e.unpack, fields, e.fields);
  if (LSHEAR) fill_sheared_x_faces(fields, e.fields);
  wait_all(e.sends);
  // The next receives may overwrite the buffer once the unpack has read it.
  cudaDeviceSynchronize();
  start_all(e.receives);

  elapsed_ms += (MPI_Wtime() - start) * 1e3;
}

}  // namespace

void start_halo_exchanges(const Decomposition& d) {
  decomposition = &d;
  // One block is its own neighbour along every axis: the integrator's
  // periodic fills copy the same cells, and the host backend's native loops
  // make them part of the one pass of each substep.
  if (d.size == 1) return;
  MPI_Comm_dup(d.cart, &halo_comm);
  if (LSHEAR) start_sheared_x_faces(d);
  set_substep_fills(SubstepFills{exchange_scalar, exchange_fields, false});
}

void stop_halo_exchanges() {
  for (Exchange& e : exchanges) {
    if (!ready) break;
    for (MPI_Request& r : e.receives) {
      MPI_Cancel(&r);
      MPI_Wait(&r, MPI_STATUS_IGNORE);
      MPI_Request_free(&r);
    }
    for (MPI_Request& r : e.sends) MPI_Request_free(&r);
    e.receives.clear();
    e.sends.clear();
    checkErr(cudaFree(e.d_send));
    checkErr(cudaFree(e.d_recv));
    if (staged) {
      checkErr(cudaFreeHost(e.h_send));
      checkErr(cudaFreeHost(e.h_recv));
    }
  }
  ready = false;
  if (halo_comm == MPI_COMM_NULL) return;  // one block: nothing was started
  if (LSHEAR) stop_sheared_x_faces();
  MPI_Comm_free(&halo_comm);
}

void exchange_fields(const FieldSet& fields) { exchange(FIELDS, fields); }

void exchange_scalar(float* d_scal) { exchange(SCALAR, FieldSet{{d_scal, nullptr, nullptr, nullptr}}); }

double halo_exchange_ms() { return elapsed_ms; }
void reset_halo_exchange_ms() { elapsed_ms = 0.0; }
