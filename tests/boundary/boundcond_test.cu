// The periodic fill of the face ghost cells, checked cell by cell over the
// whole padded grid against the periodic images of the computational domain:
// of all faces, and of the faces of some axes only.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "boundaries/boundcond.h"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "grid_cells.h"

namespace {

using Fill = std::function<void(const std::vector<float*>&)>;

struct Case {
  const char* name;
  int fields;
  Fill fill;
  unsigned axes;  // whose faces the fill fills
};

// Some axes of several fields: what a block of a box split among processes
// fills itself along the axes on which it is its own neighbour.
Fill along(unsigned axes) {
  return [axes](const std::vector<float*>& d) { periodic_faces_along(d.data(), (int)d.size(), axes); };
}

const Case kCases[] = {
    {"four fields", 4, [](const std::vector<float*>& d) { boundcond_cuda(d[0], d[1], d[2], d[3]); }, ALL_AXES},
    {"scalar", 1, [](const std::vector<float*>& d) { periodic_boundcond_scal_cuda(d[0]); }, ALL_AXES},
    {"x faces of two fields", 2, along(axis_bit(0)), axis_bit(0)},
    {"y faces of one field", 1, along(axis_bit(1)), axis_bit(1)},
    {"x and z faces of three fields", 3, along(axis_bit(0) | axis_bit(2)), axis_bit(0) | axis_bit(2)},
    {"y and z faces of four fields", 4, along(axis_bit(1) | axis_bit(2)), axis_bit(1) | axis_bit(2)},
};

// Every face cell of the axes holds its periodic source; every other cell
// (computational, edge, corner, pad, faces of the other axes) holds what it
// held before.
void expect_periodic_faces(const std::vector<float>& before, const std::vector<float>& after, const Case& c) {
  size_t wrong_faces = 0, touched_others = 0;
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x) {
        const size_t n = cell(x, y, z);
        if (is_face_cell(x, y, z, c.axes))
          wrong_faces += after[n] != before[periodic_source(x, y, z)];
        else
          touched_others += after[n] != before[n];
      }
  EXPECT_EQ(wrong_faces, 0u) << c.name;
  EXPECT_EQ(touched_others, 0u) << c.name;
}

// One fill and a second one on fresh device fields of the case.
void expect_fill_periodic(const Case& c) {
  load_dconsts();
  std::vector<std::vector<float>> before;
  std::vector<std::unique_ptr<DeviceBuffer<float>>> device;
  std::vector<float*> ptrs;
  for (int f = 0; f < c.fields; ++f) {
    before.push_back(pattern(f));
    device.push_back(std::make_unique<DeviceBuffer<float>>(before.back()));
    ptrs.push_back(device.back()->get());
  }
  c.fill(ptrs);
  std::vector<std::vector<float>> once;
  for (int f = 0; f < c.fields; ++f) {
    once.push_back(device[f]->host());
    expect_periodic_faces(before[f], once[f], c);
  }
  // A second fill finds the faces already periodic.
  c.fill(ptrs);
  for (int f = 0; f < c.fields; ++f) EXPECT_TRUE(device[f]->host() == once[f]) << c.name << ", second call";
}

TEST(PeriodicFill, FacesTakeTheirPeriodicSourcesAndNothingElseChanges) {
  for (const Case& c : kCases) expect_fill_periodic(c);
}

// A device reset destroys the fill's streams; the next fill must still fill.
TEST(PeriodicFill, FillsAgainAfterADeviceReset) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expect_fill_periodic(c);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    expect_fill_periodic(c);
  }
}

TEST(PeriodicFill, SpotChecksOfTheFaceTable) {
  load_dconsts();
  const std::vector<float> before = pattern(7);
  DeviceBuffer<float> field(before);
  periodic_boundcond_scal_cuda(field.get());
  const std::vector<float> after = field.host();
  // In the delivered 128^3 geometry: x 160 <- 32 and 31 <- 159, y 0 <- 128
  // and 133 <- 5, z 2 <- 130 and 131 <- 3; edge (31, 2, z), corner (29, 0, 0)
  // and pads 28 and 163 untouched.
  const int y = CY_BOT + COMP_DOMAIN_SIZE_Y / 3, z = CZ_BOT + 3 * COMP_DOMAIN_SIZE_Z / 5,
            x = CX_BOT + COMP_DOMAIN_SIZE_X / 2;
  EXPECT_EQ(after[cell(CX_TOP, y, z)], before[cell(CX_BOT, y, z)]);
  EXPECT_EQ(after[cell(CX_BOT - 1, y, z)], before[cell(CX_TOP - 1, y, z)]);
  EXPECT_EQ(after[cell(x, 0, z)], before[cell(x, CY_TOP - 3, z)]);
  EXPECT_EQ(after[cell(x, CY_TOP + 2, z)], before[cell(x, CY_BOT + 2, z)]);
  EXPECT_EQ(after[cell(x, y, 2)], before[cell(x, y, CZ_TOP - 1)]);
  EXPECT_EQ(after[cell(x, y, CZ_TOP)], before[cell(x, y, CZ_BOT)]);
  EXPECT_EQ(after[cell(CX_BOT - 1, 2, z)], before[cell(CX_BOT - 1, 2, z)]);  // edge
  EXPECT_EQ(after[cell(CX_BOT - 3, 0, 0)], before[cell(CX_BOT - 3, 0, 0)]);  // corner
  EXPECT_EQ(after[cell(CX_BOT - 4, y, z)], before[cell(CX_BOT - 4, y, z)]);  // pad
  EXPECT_EQ(after[cell(CX_TOP + 3, y, z)], before[cell(CX_TOP + 3, y, z)]);  // pad
}

}  // namespace
