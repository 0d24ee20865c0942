/*
 * Hands the command line to run_process and exits with its status.
 */
#include "src/app/entry.hpp"

int main(int argc, char** argv) {
    return karvo::run_process(argc, argv);
}
