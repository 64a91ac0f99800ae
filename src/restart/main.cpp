/*
 * Entry point that passes its arguments to the restart helper and exits with its code.
 */
#include "restart/restart_helper.h"

int main(int argc, char** argv)
{
    return RestartHelperMain(argc, argv);
}
