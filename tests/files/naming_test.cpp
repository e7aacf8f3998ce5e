/*
 * Checks how batchJobFor turns a path's file name into a direction and a destination, or into no
 * job at all. Each row of one table is run through it, and the direction and destination are
 * compared only where a job is expected.
 */
#include "files/naming.hpp"

#include <gtest/gtest.h>

namespace gmf {
namespace {

TEST(Naming, BatchDirectionAndDestinationFromTheFileName) {
  struct Case {
    const char* argument;
    // When false, no job may come back, and the two fields after it are fillers that are not
    // compared.
    bool valid;
    Direction direction;
    const char* destination;
  } cases[] = {
      {"x/box_txt.gmf", true, Direction::Compile, "x/box.gmf"},
      {"x/box.gmf", true, Direction::Decompile, "x/box_txt.gmf"},
      // A marker in a folder name does not count: the destination stays beside the source.
      {"my_txt/box.gmf", true, Direction::Decompile, "my_txt/box_txt.gmf"},
      {"x/box_TXT.gmf", true, Direction::Decompile, "x/box_TXT_txt.gmf"},
      {"x/box_txt_v2.gmf", true, Direction::Compile, "x/box.gmf"},
      {"x/box.GMF", false, Direction::Decompile, ""},
      {"x/readme", false, Direction::Decompile, ""},
  };
  for (const Case& c : cases) {
    const auto job = batchJobFor(c.argument);
    ASSERT_EQ(job.has_value(), c.valid) << c.argument;
    if (!job) continue;
    EXPECT_EQ(job->direction, c.direction) << c.argument;
    EXPECT_EQ(job->destination, std::filesystem::path(c.destination)) << c.argument;
  }
}

}  // namespace
}  // namespace gmf
