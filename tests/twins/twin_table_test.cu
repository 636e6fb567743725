// Every twin of the table (gpu/twins.h) has an equivalence test: a test that
// runs the launcher both ways on the same inputs and compares the bits. Each
// is looked up in its program's list of tests, so that a twin registered
// without one, or an equivalence test renamed or removed, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "gpu/twins.h"

namespace {

#ifdef MPI_RUN_TEST
const char* const BOX_SPLITS = MPI_RUN_TEST;
#else
const char* const BOX_SPLITS = nullptr;  // no gpuhydro_mpi in this build, and no halo faces
#endif

struct Equivalence {
  Twin twin;
  const char* program;
  const char* test;
};

const Equivalence EQUIVALENCE_TESTS[] = {
    {Twin::first_half, NATIVE_EQUIVALENCE_TEST, "Substeps/EachSubstep.FirstKernelGivesTheSameBitsAndDiagnosticLines/0"},
    {Twin::second_half, NATIVE_EQUIVALENCE_TEST, "Substeps/EachSubstep.SecondKernelGivesTheSameBits/0"},
    {Twin::substep, NATIVE_EQUIVALENCE_TEST, "Substeps/EachSubstep.WholeSubstepGivesTheSameBits/0"},
    {Twin::periodic_fill, BOUNDARY_NATIVE_EQUIVALENCE_TEST,
     "Shifts/NativeFill.FourFieldsScalarAndDivergenceGiveTheSameBitsInEveryCell/0"},
    {Twin::periodic_faces_along, BOUNDARY_NATIVE_EQUIVALENCE_TEST,
     "Shifts/NativeFill.FourFieldsScalarAndDivergenceGiveTheSameBitsInEveryCell/0"},
    {Twin::reductions, REDUCTIONS_NATIVE_EQUIVALENCE_TEST,
     "Marks/NativeReductions.EveryLauncherGivesTheSameResultAndPartialResults/Clean"},
    {Twin::nan_count, REDUCTIONS_NATIVE_EQUIVALENCE_TEST,
     "Marks/NativeReductions.NanCheckGivesTheSameVerdictAndLines/Clean"},
    // The box's runs with the emulated face kernels against the native ones.
    {Twin::pack_faces, BOX_SPLITS, "MpiRun.EverySplitContinuesARichStateAsOneProcessDoes"},
    {Twin::unpack_faces, BOX_SPLITS, "MpiRun.EverySplitContinuesARichStateAsOneProcessDoes"},
    {Twin::coupling_substep, COUPLING_NATIVE_EQUIVALENCE_TEST,
     "Substeps/NativeRkStage.SubstepGivesTheSameBitsInEveryArray/0"},
};

// The full names of the tests of a GoogleTest program ("Suite.Name").
std::set<std::string> tests_of(const std::string& program) {
  std::set<std::string> names;
  FILE* list = popen((program + " --gtest_list_tests").c_str(), "r");
  if (list == nullptr) return names;
  std::string suite;
  char line[4096];
  while (fgets(line, sizeof line, list) != nullptr) {
    std::string text(line);
    text = text.substr(0, text.find_first_of("#\n"));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.rfind("  ", 0) == 0)
      names.insert(suite + text.substr(2));
    else if (!text.empty() && text.back() == '.')
      suite = text;
  }
  pclose(list);
  return names;
}

TEST(TwinTable, EveryRegisteredTwinHasAnEquivalenceTest) {
  for (const TwinPair& pair : TWIN_PAIRS) {
    SCOPED_TRACE(std::string(pair.name) + ": " + pair.launcher + " / " + pair.native);
    const Equivalence* e = std::find_if(std::begin(EQUIVALENCE_TESTS), std::end(EQUIVALENCE_TESTS),
                                        [&](const Equivalence& c) { return c.twin == pair.twin; });
    ASSERT_NE(e, std::end(EQUIVALENCE_TESTS)) << "a twin without an equivalence test";
    if (e->program == nullptr) {
      std::cout << "[ not run ] " << pair.name << ": this build has no gpuhydro_mpi\n";
      continue;
    }
    EXPECT_EQ(tests_of(e->program).count(e->test), 1u) << e->program << " has no test " << e->test;
  }
}

}  // namespace
