/*
 * Hands the command line and RunPrecalc to the POSIX platform.
 */
#include "estimator/precalc.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) { qdx::RunOnPosixPlatform(argc, argv, qdx::RunPrecalc); }
