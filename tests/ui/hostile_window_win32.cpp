// Hostile commands through the Windows window: output shows in the OEM code page, command lines
// are bytes in the ANSI code page, no process leaves the job, and the system limits the
// command line.

#include <string>

#include "tests/ui/hostile_window.h"

namespace kc {
namespace {

// Output that is no UTF-8 shows as a console shows it: each byte a character of the OEM code
// page (437 here), none invalid.
TEST_F(HostileWindowTest, OutputBytesShowAsOemText) {
  GetHostile("outhex:61ff0a62c328fe0ae4");
  EXPECT_EQ(form_->Memo1->Text(), "a\u00a0\nb\u251c(\u25a0\n\u03a3");
  ExpectStillWorking();
}

// A daemon cannot leave the job: it is not started, and the command says so on its standard
// error, which the view does not show.
TEST_F(HostileWindowTest, DaemonCannotLeaveTheJob) {
  GetHostile("out:parent daemon sleep:600000 --");
  EXPECT_EQ(form_->Memo1->Text(), "parent");
  ExpectStillWorking();
}

// Over the system's 32767 characters the command is not started, which leaves the view empty.
TEST_F(HostileWindowTest, CommandLineOf40000CharactersIsNotStarted) {
  form_->Memo1->SetText("old output");
  GetHostile("out:" + std::string(40000, 'x'));
  EXPECT_EQ(form_->Memo1->Text(), "");
  EXPECT_TRUE(messages_.empty());
  ExpectStillWorking();
}

// The field holds ANSI bytes; control characters and non-ASCII text reach the program as typed.
TEST_F(HostileWindowTest, ControlCharactersAndAnsiTextReachTheCommandAsTyped) {
  GetHostile(Quoted("echohex:\x01\x07\x1b[31m\x7f \xe4\xf6\xfc\x80\xa7\xdf"));
  EXPECT_EQ(form_->Memo1->Text(), "01071b5b33316d7f20e4f6fc80a7df");
  ExpectStillWorking();
}

}  // namespace
}  // namespace kc
