/*
 * Runs the ownership child when given its flag, otherwise the tests.
 */
#include <cstring>

#include "file_owner_child.h"
#include "support/wx_test_main.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], owner_child_flag) == 0)
        return RunOwnerChild(argc - 2, argv + 2);
    return RunWxTests(argc, argv);
}
