// rand() draws through random()'s state, which initstate() and setstate()
// let a program place in a buffer of its own: the buffer then is the whole
// position in the sequence. 128 bytes is the state size of the unseeded
// generator, so initstate(1, ...) continues exactly the sequence rand()
// gives without it.
#include "physics/random_sequence.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int STATE_WORDS = 32;
// Two buffers: switching writes the position into the buffer left, so a
// saved position goes into the other one before the switch.
int32_t buffers[2][STATE_WORDS];
int current = 0;

}  // namespace

void start_rand_sequence() { initstate(1, (char*)buffers[current], sizeof buffers[current]); }

std::string rand_sequence_state() {
  int32_t* const state = buffers[current];
  // Switching to the current buffer stores the position of its pointers in it.
  setstate((char*)state);
  std::string text;
  char word[9];
  for (int n = 0; n < STATE_WORDS; n++) {
    snprintf(word, sizeof word, "%08x", (unsigned)state[n]);
    text += word;
  }
  return text;
}

bool resume_rand_sequence(const std::string& text) {
  if (text.size() != 8 * STATE_WORDS) return false;
  int32_t words[STATE_WORDS];
  for (int n = 0; n < STATE_WORDS; n++) {
    const std::string word = text.substr(8 * n, 8);
    if (word.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    words[n] = (int32_t)strtoul(word.c_str(), nullptr, 16);
  }
  // The first word holds the generator type (3: degree 31, the unseeded
  // one's) and the position of the rear pointer among the 31 words.
  const uint32_t head = (uint32_t)words[0];
  if (head % 5 != 3 || head / 5 >= STATE_WORDS - 1) return false;
  current = 1 - current;
  memcpy(buffers[current], words, sizeof words);
  setstate((char*)buffers[current]);
  return true;
}
