/*
 * Defines the process entry, which returns 0 without using its arguments.
 */
#include "app/application.h"

int runZelkTool(int argc, char *argv[])
{
    (void)argc;
    (void)argv;
    return 0;
}
