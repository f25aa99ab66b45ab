#include "app/app.h"

int main(int argc, char** argv) {
  strandel::SetUpLocale();
  return strandel::RunCommandLine(argc, argv);
}
