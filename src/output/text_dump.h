// finalresult_uu_x_zplane0v6.txt in the working directory: every cell of the
// array plane z = 0 of uu_x as "(y, x) value", y outermost.
#pragma once

// uu_x: the plane z = 0 of the box's grid (GLOBAL_NX x GLOBAL_NY floats, x
// fastest), e.g. the start of a single process's field.
void write_text_dump(const float* uu_x);
