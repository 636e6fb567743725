// The four fields of a state, and the sets of them that a Runge-Kutta step
// works on: plain aggregates of pointers, passed by value (kernels take them
// as arguments too). A field set holds lnrho, uu_x, uu_y and uu_z in that
// order, one grid array each (config/grid_layout.cuh), or for the w-arrays
// one w-array each.
#pragma once

// The place of each field in a set.
enum FieldName { LNRHO, UU_X, UU_Y, UU_Z, FIELD_COUNT };

template <typename T>
struct FieldSetOf {
  T* field[FIELD_COUNT];
};
using FieldSet = FieldSetOf<float>;
using ConstFieldSet = FieldSetOf<const float>;

// What a substep works on: it reads the fields of src, updates the w-arrays
// of w, writes the fields of dest and stores the velocity divergence in
// div_uu (a grid array; null where a substep keeps none).
struct SubstepArrays {
  FieldSet src;
  FieldSet w;
  FieldSet dest;
  float* div_uu;
};
