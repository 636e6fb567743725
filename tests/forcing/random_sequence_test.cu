// The rand() sequence kept in the program's own buffer: the same draws as an
// unseeded program's, and a saved position that continues exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "physics/random_sequence.h"

namespace {

const int DRAWS = 1000;

std::vector<int> draws(int n) {
  std::vector<int> v(n);
  for (int& d : v) d = rand();
  return v;
}

// The first draws of a fresh process that never seeded rand().
std::vector<int> unseeded_draws() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const std::vector<int> v = draws(DRAWS);
    const ssize_t put = write(pipe_ends[1], v.data(), sizeof(int) * v.size());
    _exit(put == (ssize_t)(sizeof(int) * v.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::vector<int> v(DRAWS);
  size_t got = 0;
  for (ssize_t n; got < sizeof(int) * v.size() &&
                  (n = read(pipe_ends[0], (char*)v.data() + got, sizeof(int) * v.size() - got)) > 0;)
    got += (size_t)n;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof(int) * v.size() ? v : std::vector<int>{};
}

TEST(RandSequence, StartsAsAnUnseededProgramDoes) {
  // The child process is forked before anything here draws.
  const std::vector<int> expected = unseeded_draws();
  ASSERT_EQ(expected.size(), (size_t)DRAWS);
  start_rand_sequence();
  EXPECT_EQ(draws(DRAWS), expected);
}

TEST(RandSequence, ASavedPositionContinuesExactly) {
  for (int before : {0, 1, 30, 31, 34, 1000}) {
    SCOPED_TRACE(before);
    start_rand_sequence();
    srand(before % 2 == 0 ? 1 : 1000);  // a seeded sequence too
    draws(before);
    const std::string saved = rand_sequence_state();
    const std::vector<int> on = draws(DRAWS);
    start_rand_sequence();  // elsewhere in the sequence, as a new process is
    draws(7);
    ASSERT_TRUE(resume_rand_sequence(saved));
    EXPECT_EQ(draws(DRAWS), on);
    EXPECT_EQ(rand_sequence_state(), resume_rand_sequence(saved) ? saved : "");
  }
}

TEST(RandSequence, TextThatIsNoPositionIsRefusedAndChangesNothing) {
  start_rand_sequence();
  const std::string saved = rand_sequence_state();
  std::string other_type = saved;
  other_type.replace(0, 8, "00000000");  // type 0
  std::string rear_beyond = saved;
  rear_beyond.replace(0, 8, "00000103");  // rear pointer 51 of 31 words
  for (const std::string& bad :
       {std::string(), saved.substr(1), saved + "0", std::string(saved.size(), 'g'), other_type, rear_beyond}) {
    EXPECT_FALSE(resume_rand_sequence(bad)) << bad;
    EXPECT_EQ(rand_sequence_state(), saved);
  }
}

}  // namespace
