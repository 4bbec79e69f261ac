/*
 * Creates the form before Run; if that throws, Run is skipped and 1 returned.
 */
#include "forms/forms.h"
#include "ui/Unit1.h"

int main() {
  kc::TApplication application;
  try {
    application.CreateForm<kc::TForm1>();
  } catch (...) {
    application.HandleException(std::current_exception());
    return 1;
  }
  application.Run();
  return 0;
}
