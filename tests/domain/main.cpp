/*
 * Hands its arguments unchanged to the shared wx test runner and returns that runner's result.
 */
#include "support/wx_test_main.h"

int main(int argc, char** argv)
{
    return RunWxTests(argc, argv);
}
