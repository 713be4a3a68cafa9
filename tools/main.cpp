/*
 * Hands the command line to RunMorix and returns its result as the exit code of the process.
 */
#include "tools/commands/cli_app.h"

int main(int argc, char** argv) {
  return morix::RunMorix(argc, argv);
}
