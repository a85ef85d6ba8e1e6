/*
 * Entry point; hands the arguments to runZelkTool and returns its exit code.
 */
#include "mobile/application.h"

int main(int argc, char *argv[]) { return runZelkTool(argc, argv); }
