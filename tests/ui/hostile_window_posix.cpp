// Hostile commands through the Linux window: what the view shows of bytes that are no UTF-8, a
// daemon that left the command's session, and long or odd command lines, which run as typed.

#include <signal.h>

#include <string>

#include "tests/ui/hostile_window.h"

namespace kc {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xef\xbf\xbd";

TEST_F(HostileWindowTest, EachByteThatIsNoUtf8ShowsAsAReplacementCharacter) {
  // ff, then c3 whose continuation is missing, then fe; ä stays ä.
  GetHostile("outhex:61ff0a62c328fe0ac3a4");
  EXPECT_EQ(form_->Memo1->Text(),
            "a" + kReplacement + "\nb" + kReplacement + "(" + kReplacement + "\n\xc3\xa4");
  ExpectStillWorking();
}

TEST_F(HostileWindowTest, DaemonHoldingThePipes) {
  // Without an abort the run lasts as long as the daemon holds the pipes.
  GetHostile("outhex:706172656e740a daemon sleep:500 out:late --");
  EXPECT_EQ(form_->Memo1->Text(), "parent\nlate");

  // Closing the window returns at once although the daemon, out of reach of the group's end,
  // keeps the pipes open.
  const std::string pids = File("pids");
  const std::vector<long> daemon = StartAndWaitForPids(
      Hostile("daemon" + Quoted("pidfile:" + pids) + " sleep:600000 --"), pids, 1);
  ASSERT_EQ(daemon.size(), 1u);
  const auto started = Clock::now();
  form_->Close();
  form_.reset();
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(test::ProcessAlive(daemon[0])) << "the daemon was expected to escape";
  kill(static_cast<pid_t>(daemon[0]), SIGKILL);
}

TEST_F(HostileWindowTest, CommandLineOf40000CharactersRuns) {
  const std::string text(40000, 'x');
  GetHostile("out:" + text);
  EXPECT_EQ(form_->Memo1->Text(), text);
  ExpectStillWorking();
}

// The field holds UTF-8; control characters and non-ASCII text reach the program as typed.
TEST_F(HostileWindowTest, ControlCharactersAndNonAsciiReachTheCommandAsTyped) {
  GetHostile("'echohex:\x01\x07\t\x1b[31m\x7f \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80'");
  EXPECT_EQ(form_->Memo1->Text(), "0107091b5b33316d7f20c3a4e282acf09f9880");
  ExpectStillWorking();
}

}  // namespace
}  // namespace kc
