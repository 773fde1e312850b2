/*
 * Hands RunTblmaker to RunProgram, whose result becomes the process's exit code.
 */
#include "tblmaker/tblmaker.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  qdx::PosixPlatform platform(argc, argv);
  return qdx::RunProgram(platform.Get().console, [&] { qdx::RunTblmaker(platform.Get()); });
}
