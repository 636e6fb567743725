// The process-wide rand() sequence that the forcing draws from, kept in a
// state buffer of the program's own so that a saved run can take the
// sequence up where it stopped: a continued forced run makes the draws the
// uninterrupted run makes.
#pragma once

#include <string>

// The sequence as an unseeded program starts it (seed 1), from here on in
// the program's own buffer. Called before anything draws.
void start_rand_sequence();
// The position in the sequence, as text (hexadecimal digits) that
// resume_rand_sequence takes back.
std::string rand_sequence_state();
// Continues the sequence from a position rand_sequence_state gave; false
// (sequence unchanged) for text that is not one.
bool resume_rand_sequence(const std::string& state);
