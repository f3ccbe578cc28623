/*
 * Tests CommitDateFormat, which turns a count of days since 1899-12-30 into text, and
 * CommitListLine, which joins a commit's short id, date, author and message into one line. A value
 * exactly at midnight gives the date alone; any other gives the date and the time to the second.
 * Out-of-range doubles, even NaN, still give some text. The last test reads a real commit to show
 * that the time listed is the committer's own wall-clock time.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "git/uCommitLine.h"
#include "tests/support/GitRepoBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZone.h"

namespace pellmor {
namespace {

TEST(CommitDateFormatTest, DateAloneAtMidnightOtherwiseDateAndTime) {
  struct Case {
    double value;
    const char* expected;
  };
  const double mar_5_2014 = 41703;  // days since 1899-12-30
  for (const Case& c :
       {Case{mar_5_2014, "2014-03-05"},
        Case{mar_5_2014 + (14 * 3600 + 7 * 60 + 9) / 86400.0, "2014-03-05 14:07:09"},
        Case{mar_5_2014 + 1 / 86400.0, "2014-03-05 00:00:01"},
        Case{mar_5_2014 + 86399 / 86400.0, "2014-03-05 23:59:59"}, Case{25569, "1970-01-01"},
        Case{2, "1900-01-01"}, Case{-1.25, "1899-12-29 06:00:00"}}) {
    EXPECT_EQ(CommitDateFormat(c.value), c.expected) << c.value;
  }
}

TEST(CommitDateFormatTest, AbsurdValuesStillGiveText) {
  for (double value : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(CommitDateFormat(value).empty());
}

TEST(CommitListLineTest, JoinsTheFieldsAndKeepsLineBreaks) {
  TGitCommitInfo info;
  info.ShortId = "0123abcde";
  // Half a day is noon, so this date shows 12:00:00.
  info.DateTime = 41703 + 0.5;
  info.AuthorName = "Ann";
  info.AuthorEmail = "ann@example.com";
  info.Message = "Subject\n\nBody\n";
  // Fields are separated by two spaces, the e-mail is put in parentheses, and the message keeps
  // its line breaks.
  EXPECT_EQ(CommitListLine(info),
            "0123abcde  2014-03-05 12:00:00  Ann (ann@example.com)  Subject\n\nBody\n");
}

// The listed time is the committer's own wall-clock time, whatever zone this
// machine is in: a commit made at midnight in UTC+02:00 shows its date alone.
TEST(CommitListLineTest, MidnightCommitInTheCommittersZoneShowsTheDateAlone) {
  // With the machine in New York, this instant would read as 2014-03-04 17:00 in local time, so a
  // date shown alone proves the committer's offset is used.
  const test::ScopedTimeZone zone("America/New_York");
  test::TempDir dir;
  test::GitRepoBuilder repo(dir.Path());
  test::CommitOptions options;
  // 2014-03-05 00:00:00 at +02:00 is 2014-03-04 22:00:00 UTC.
  options.Author.Seconds = 1393970400;
  // 22:00 UTC plus 120 minutes is exactly midnight on 2014-03-05.
  options.Author.OffsetMinutes = 120;
  repo.Commit("midnight", options);
  std::unique_ptr<TCommitWalk> walk = OpenCommitWalk(repo.Folder());
  git_oid id;
  ASSERT_TRUE(walk->Next(id));
  const TGitCommitInfo info = ReadCommit(walk->Repository(), id);
  EXPECT_EQ(CommitListLine(info),
            info.ShortId + "  2014-03-05  Ann Author (ann@example.com)  midnight");
}

}  // namespace
}  // namespace pellmor
